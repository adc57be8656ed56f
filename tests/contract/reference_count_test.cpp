// One count per object, whichever face the caller uses; queryInterface never
// hands out anything.
#include "contract/crstring.h"
#include "contract/rstring.h"
#include "contract/runknown.h"

#include <gtest/gtest.h>

namespace {

// Reports its destruction, so the release that ends its life can be seen.
class Tracked final : public pendrel::CRUnknown {
public:
    explicit Tracked(bool& destroyedFlag) : destroyed(destroyedFlag) {}
    ~Tracked() override { destroyed = true; }

private:
    bool& destroyed;
};

TEST(ReferenceCount, ReleaseReturnsTheNewCountAndTheLastOneDestroys) {
    bool destroyed = false;
    pendrel::RUnknown* object = new Tracked(destroyed);
    EXPECT_EQ(object->addRef(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(object->release(), 0);
    EXPECT_TRUE(destroyed);
}

// The string face is a second table inside the object: a face that kept a
// count of its own would free the string while the other still holds it.
TEST(ReferenceCount, StringFacesShareOneCount) {
    pendrel::RString* stringFace = pendrel::stringFromUtf16(L"shared");
    ASSERT_NE(stringFace, nullptr);
    auto* object = static_cast<pendrel::CRString*>(stringFace);
    pendrel::CRUnknown* unknownFace = object;
    ASSERT_NE(static_cast<void*>(unknownFace), static_cast<void*>(stringFace));

    EXPECT_EQ(stringFace->addRef(), 2);
    EXPECT_EQ(unknownFace->addRef(), 3);
    EXPECT_EQ(unknownFace->references(), 3);
    EXPECT_EQ(unknownFace->release(), 2);
    EXPECT_EQ(stringFace->release(), 1);
    EXPECT_EQ(unknownFace->references(), 1);
    EXPECT_EQ(stringFace->getLength(), 6);
    EXPECT_EQ(stringFace->release(), 0);
}

TEST(ReferenceCount, QueryInterfaceAnswersNoInterfaceAndChangesNothing) {
    pendrel::RString* stringFace = pendrel::stringFromUtf8("q");
    ASSERT_NE(stringFace, nullptr);
    pendrel::CRUnknown* unknownFace = static_cast<pendrel::CRString*>(stringFace);
    // The IID of IUnknown: a host may well ask for it.
    const unsigned char iidUnknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    const unsigned char iidOther[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (pendrel::RUnknown* face : {static_cast<pendrel::RUnknown*>(stringFace),
                                    static_cast<pendrel::RUnknown*>(unknownFace)}) {
        for (const void* iid :
             {static_cast<const void*>(iidUnknown), static_cast<const void*>(iidOther),
              static_cast<const void*>(nullptr)}) {
            void* out = &out; // a value the call must leave alone
            EXPECT_EQ(face->queryInterface(iid, &out), static_cast<int32_t>(0x80004002u));
            EXPECT_EQ(out, static_cast<void*>(&out));
        }
    }
    EXPECT_EQ(unknownFace->references(), 1);
    EXPECT_EQ(stringFace->release(), 0);
}

} // namespace

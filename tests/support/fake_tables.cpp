// Each table is built by position from the host contract; every position we
// never call answers with an "unexpected slot N" problem, so a call that went
// through a wrong position names the position it used.
#include "fake_tables.h"

#include "fake_host.h"

#include <array>
#include <utility>

namespace pendrel::test {
namespace {

// Past the last position of every table, so a call beyond the end shows too.
constexpr size_t kSlots = 24;
using Table = std::array<void*, kSlots>;

// Turns a function into a plain table entry and drops its type, so the compiler no longer checks
// signatures: each function must already have the parameters and return type that callers use at
// its position.
template <class Function> void* slotOf(Function function) {
    return reinterpret_cast<void*>(function);
}

// The object behind the pointer a caller passes first. The two casts below check nothing, so
// functions using control() belong only in tables of FakeControl objects, and those using
// editorHost() only in tables of FakeEditorHost objects.
FakeObject* owner(void* self) {
    return FakeObject::fromFace(self);
}
FakeControl* control(void* self) {
    return static_cast<FakeControl*>(owner(self));
}
FakeEditorHost* editorHost(void* self) {
    return static_cast<FakeEditorHost*>(owner(self));
}

// A call carries no slot number, so the position is a template argument: each position gets its
// own function that knows its number.
template <int Position> intptr_t unexpectedSlot(void* self) {
    owner(self)->unexpected(Position);
    return 0;
}

// Expands to one entry per index: with kSlots at 24, positions 0 to 23 hold unexpectedSlot<0> to
// unexpectedSlot<23>.
template <size_t... Position> Table unexpectedTable(std::index_sequence<Position...>) {
    return {slotOf(&unexpectedSlot<static_cast<int>(Position)>)...};
}

int32_t queryInterface(void* self, const void*, void**) {
    owner(self)->record("queryInterface");
    // The top bit is set, so the result is negative as an int32_t, which callers read as failure.
    return static_cast<int32_t>(0x80004002u);
}
int32_t addRef(void* self) {
    return owner(self)->takeReference();
}
int32_t release(void* self) {
    return owner(self)->dropReference();
}

// The base of every table here. The filler comes first and real functions overwrite it, so a
// position nobody assigns still reports itself.
Table unknownTable() {
    Table table = unexpectedTable(std::make_index_sequence<kSlots>());
    table[0] = slotOf(&queryInterface);
    table[1] = slotOf(&addRef);
    table[2] = slotOf(&release);
    return table;
}

int getService(void* self, int id, void** out) {
    return static_cast<FakeHost*>(owner(self))->getService(id, out);
}

void createButton(void* self, HWND parent, void** out) {
    // A button's creation call has no such number, so 0 stands in; createLabel passes on what the
    // caller gave.
    editorHost(self)->createControl(FakeControl::Kind::button, parent, 0, out);
}
void createLabel(void* self, HWND parent, int zero, void** out) {
    editorHost(self)->createControl(FakeControl::Kind::label, parent, zero, out);
}
HWND getOwnerWindow(void* self) {
    return editorHost(self)->getOwnerWindow();
}
void resizeEditor(void* self, int zero, int width, int height) {
    editorHost(self)->resizeEditor(zero, width, height);
}
void notifyChanged(void* self) {
    editorHost(self)->notifyChanged();
}

void setText(void* self, void* string) {
    control(self)->setText(string);
}
void setPosition(void* self, int x, int y) {
    control(self)->setPosition(x, y);
}
int getWidth(void* self) {
    return control(self)->getWidth();
}
int getX(void* self) {
    return control(self)->getX();
}
int getY(void* self) {
    return control(self)->getY();
}
int getId(void* self) {
    return control(self)->getId();
}
void setListener(void* self, void* listener) {
    control(self)->setListener(listener);
}
void setTextColor(void* self, COLORREF colour) {
    control(self)->setTextColor(colour);
}

// What buttons and labels share. Positions 4, 6 to 8, 10 and from 13 up still report as unexpected
// until a caller of this function fills them.
Table controlTable() {
    Table table = unknownTable();
    table[3] = slotOf(&setText);
    table[5] = slotOf(&setPosition);
    table[9] = slotOf(&getWidth);
    table[11] = slotOf(&getX);
    table[12] = slotOf(&getY);
    return table;
}

} // namespace

void* const* hostTable() {
    // Static, because callers keep a pointer into the array: it is built once, on the first call,
    // and stays valid afterwards.
    static const Table table = [] {
        Table t = unknownTable();
        t[3] = slotOf(&getService);
        return t;
    }();
    return table.data();
}

void* const* editorHostTable() {
    static const Table table = [] {
        Table t = unknownTable();
        t[3] = slotOf(&createButton);
        t[4] = slotOf(&createLabel);
        t[9] = slotOf(&getOwnerWindow);
        t[11] = slotOf(&resizeEditor);
        t[12] = slotOf(&notifyChanged);
        return t;
    }();
    return table.data();
}

void* const* buttonTable() {
    static const Table table = [] {
        Table t = controlTable();
        t[13] = slotOf(&getId);
        t[16] = slotOf(&setListener);
        return t;
    }();
    return table.data();
}

void* const* labelTable() {
    static const Table table = [] {
        Table t = controlTable();
        // Position 16 takes a colour here but a listener in buttonTable, so it can't move into
        // controlTable; 13 stays unexpected for labels.
        t[16] = slotOf(&setTextColor);
        return t;
    }();
    return table.data();
}

} // namespace pendrel::test

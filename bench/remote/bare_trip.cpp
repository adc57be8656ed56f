/*
 * Carries two-channel blocks through shared memory and back, pairing each request with its answer
 * by number. create() makes the named section, events and timer on one side; serveBare() opens the
 * section and events by name on the other, so it has to come second. run() fills the input, raises
 * the request number and waits for the same number as answer, while the server copies input to
 * output. On both sides the samples are written before the number that announces them.
 */
#include "bare_trip.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace bench {

std::unique_ptr<BareTrip> BareTrip::create(std::int64_t spinMicroseconds) {
    std::unique_ptr<BareTrip> trip(new BareTrip());
    trip->spin = spinMicroseconds;
    wchar_t base[96];
    // Process id and object address together keep trips that exist at the same time from sharing a
    // name.
    std::swprintf(base, sizeof base / sizeof base[0], L"Local\\PendrelBareTrip.%lu.%p",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<void*>(trip.get()));
    trip->areaNames = {std::wstring(base) + L".block", std::wstring(base) + L".request",
                       std::wstring(base) + L".answer"};
    trip->section.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           sizeof(BareShared), trip->areaNames.section.c_str()));
    // Both events reset themselves: a signal wakes one wait and is then used up.
    trip->requestEvent.reset(CreateEventW(nullptr, FALSE, FALSE, trip->areaNames.request.c_str()));
    trip->answerEvent.reset(CreateEventW(nullptr, FALSE, FALSE, trip->areaNames.answer.c_str()));
    trip->timer.reset(pendrel::makeDeadlineTimer());
    if (!trip->section || !trip->requestEvent || !trip->answerEvent || !trip->timer) {
        return nullptr;
    }
    trip->view = pendrel::MappedView(
        MapViewOfFile(trip->section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    if (!trip->view) {
        return nullptr;
    }
    // Built in place in the mapped bytes, which the view owns, so it is never deleted. It must
    // happen before a server opens the area, as it sets the numbers to their start.
    trip->shared = new (trip->view.get()) BareShared();
    return trip;
}

bool BareTrip::run(const float* const* in, float* const* out, int samples, std::int64_t bound) {
    const std::int64_t start = clock.now();
    const size_t bytes = sizeof(float) * static_cast<size_t>(samples);
    std::memcpy(shared->input[0], in[0], bytes);
    std::memcpy(shared->input[1], in[1], bytes);
    shared->numSamples = samples;
    const std::uint64_t number = ++sent;
    pendrel::raiseNumber(shared->request, number, requestEvent.get());
    // Counted from before the copying, so that uses up part of the bound. The spin counts from
    // after the raise and is cut to the deadline: with a bound of 1,000 us, a spin of 2,000 ends
    // at the deadline.
    const std::int64_t deadline = start + clock.fromMicroseconds(bound);
    const std::int64_t spun = clock.now() + clock.fromMicroseconds(spin);
    const pendrel::WaitHandles handles{answerEvent.get(), peer, timer.get()};
    const pendrel::WaitEnd end = pendrel::waitForNumber(
        shared->answer, [number](std::uint64_t seen) { return seen == number; }, handles, clock,
        spun < deadline ? spun : deadline, deadline);
    // On a timeout or a lost peer, `out` is left untouched.
    if (end != pendrel::WaitEnd::arrived) {
        return false;
    }
    std::memcpy(out[0], shared->output[0], bytes);
    std::memcpy(out[1], shared->output[1], bytes);
    return true;
}

// False means the area could not be opened; true means that serving began and a wait later ended
// without a request, as when `stop` is signalled.
bool serveBare(const pendrel::AreaNames& names, std::int64_t spinMicroseconds, HANDLE stop) {
    pendrel::KernelHandle section(
        OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, names.section.c_str()));
    pendrel::KernelHandle requestEvent(
        OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, names.request.c_str()));
    pendrel::KernelHandle answerEvent(
        OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, names.answer.c_str()));
    if (!section || !requestEvent || !answerEvent) {
        return false;
    }
    pendrel::MappedView view(
        MapViewOfFile(section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(BareShared)));
    if (!view) {
        return false;
    }
    // Only a cast: the creating side has already built the object, and building it again would
    // wipe its numbers.
    auto* shared = reinterpret_cast<BareShared*>(view.get());
    const pendrel::TickClock clock;
    const pendrel::WaitHandles handles{requestEvent.get(), stop, nullptr};
    std::uint64_t answered = 0;
    for (;;) {
        const std::int64_t spun = clock.now() + clock.fromMicroseconds(spinMicroseconds);
        const pendrel::WaitEnd end = pendrel::waitForNumber(
            shared->request, [answered](std::uint64_t seen) { return seen > answered; }, handles,
            clock, spun, pendrel::kNoDeadline);
        if (end != pendrel::WaitEnd::arrived) {
            return true;
        }
        // Takes the newest number, so requests may be skipped: with 3 answered and 5 seen, 5 is
        // answered and 4 never. Acquire keeps the reads below from moving ahead of this load.
        answered = shared->request.value.load(std::memory_order_acquire);
        int samples = shared->numSamples;
        // Bounded in a local copy, as the shared value can change between two reads. A count of -5
        // becomes 0.
        samples = samples < 0 ? 0 : samples > kBareMostSamples ? kBareMostSamples : samples;
        const size_t bytes = sizeof(float) * static_cast<size_t>(samples);
        std::memcpy(shared->output[0], shared->input[0], bytes);
        std::memcpy(shared->output[1], shared->input[1], bytes);
        pendrel::raiseNumber(shared->answer, answered, answerEvent.get());
    }
}

} // namespace bench

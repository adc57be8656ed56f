/*
 * Makes connected pipe pairs and moves whole frames through one end without blocking. read()
 * starts a read or collects the one under way; startWrite() sends what was laid out in
 * writeBuffer(), and writing() collects its end. The OVERLAPPED structures, events and buffers
 * live together in Io, because the system uses them until the I/O ends. Once `broken` is set it
 * stays set, and close() is the one place that waits.
 */
#include "vst3/remote/pipe_end.h"

#include <atomic>
#include <cstdio>

namespace pendrel::remote {
namespace {

// How long a closing end waits for its cancelled I/O to end.
constexpr DWORD kCancelBoundMs = 2000;

// The system's buffers per direction; a larger frame waits for its reader.
constexpr DWORD kPipeBufferBytes = 64 * 1024;

// The process id keeps processes apart, the atomic counter keeps calls within one process apart,
// even in the same tick, and the tick count varies the name between runs.
std::wstring freshPipeName() {
    static std::atomic<unsigned> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\pendrel-%lu-%u-%llx",
                  static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1),
                  static_cast<unsigned long long>(now.QuadPart));
    return name;
}

// Reads the calling thread's last error, so it has to come directly after the call that failed.
std::string systemFailure(const char* what) {
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

} // namespace

// Only a failure to create or open the pipe is tried again, up to four times; later failures
// return at once. `failure` may hold the text of an earlier attempt even on success, so read it
// only after false.
bool makePipePair(PipePair& pair, std::string& failure) {
    // A name someone else holds already (FILE_FLAG_FIRST_PIPE_INSTANCE), or
    // whose one instance someone took before our own client: another name.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::wstring name = freshPipeName();
        ScopedHandle server(CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            kPipeBufferBytes, kPipeBufferBytes, 0, nullptr));
        if (!server) {
            failure = systemFailure("CreateNamedPipe");
            continue;
        }
        // SECURITY_IDENTIFICATION lets the server end learn who the client is but not act in its
        // name.
        ScopedHandle client(CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (!client) {
            failure = systemFailure("opening the pipe");
            continue;
        }
        // A client handle starts in byte mode whatever the pipe's type; without this its reads
        // would not keep to frame boundaries.
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (!SetNamedPipeHandleState(client.get(), &mode, nullptr, nullptr)) {
            failure = systemFailure("SetNamedPipeHandleState");
            return false;
        }
        // The client is there already: the connection is made, nothing waits.
        OVERLAPPED connect{};
        ScopedHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        connect.hEvent = connected.get();
        // An overlapped connect reports a client already present as ERROR_PIPE_CONNECTED, so that
        // error is the success case.
        if (ConnectNamedPipe(server.get(), &connect) || GetLastError() != ERROR_PIPE_CONNECTED) {
            CancelIoEx(server.get(), &connect);
            DWORD ignored = 0;
            // Waits for the cancelled connect to end, since `connect` and its event are locals the
            // system may use until then.
            GetOverlappedResult(server.get(), &connect, &ignored, TRUE);
            failure = "the pipe was not connected to its own client";
            return false;
        }
        pair.ours = std::move(server);
        pair.theirs = std::move(client);
        return true;
    }
    return false;
}

// Held by pointer so that its address is stable and close() can leave it behind when the system
// will not let go of it.
struct PipeEnd::Io {
    OVERLAPPED readPart{};
    OVERLAPPED writePart{};
    ScopedHandle readDone{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    ScopedHandle writeDone{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::vector<std::uint8_t> readBuffer;
    std::vector<std::uint8_t> writeBuffer;
    // Stays true after the I/O has ended, until read() collects the result; `writing` works
    // likewise with writing().
    bool reading = false;
    bool draining = false; // the rest of a frame larger than the buffer
    bool writing = false;
    bool broken = false;
};

PipeEnd::PipeEnd(ScopedHandle connected, std::size_t frameBytes)
    : io(std::make_unique<Io>()), pipe(std::move(connected)) {
    io->readBuffer.resize(frameBytes);
    // A missing pipe or event shows up as a broken end, not as an exception.
    io->broken = !pipe || !io->readDone || !io->writeDone;
}

PipeEnd::~PipeEnd() {
    close();
}

HANDLE PipeEnd::readEvent() const {
    return io ? io->readDone.get() : nullptr;
}

HANDLE PipeEnd::writeEvent() const {
    return io ? io->writeDone.get() : nullptr;
}

bool PipeEnd::broken() const {
    return !io || io->broken;
}

// A read that ends at once is still marked as under way, so read() has a single path for results.
// ERROR_MORE_DATA is no failure here: read() meets it again and starts draining.
bool PipeEnd::startRead() {
    io->readPart = OVERLAPPED{};
    io->readPart.hEvent = io->readDone.get();
    if (!ReadFile(pipe.get(), io->readBuffer.data(), static_cast<DWORD>(io->readBuffer.size()),
                  nullptr, &io->readPart)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
            io->broken = true;
            return false;
        }
    }
    io->reading = true;
    return true;
}

// With a buffer of 1048576 bytes, a frame of 3000000 takes three reads: two end in
// ERROR_MORE_DATA, the third brings the last 902848 and the answer is oversize. `draining` lives
// in Io, so pending may be returned in between.
PipeEnd::Read PipeEnd::read(Bytes& frame) {
    frame = Bytes{};
    for (;;) {
        if (broken()) {
            return Read::broken;
        }
        if (!io->reading && !startRead()) {
            return Read::broken;
        }
        DWORD got = 0;
        if (GetOverlappedResult(pipe.get(), &io->readPart, &got, FALSE)) {
            io->reading = false;
            if (io->draining) {
                io->draining = false;
                return Read::oversize;
            }
            // No new read is started here, so the lent bytes stay untouched until the caller asks
            // again.
            frame = Bytes{io->readBuffer.data(), got};
            return Read::frame;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            return Read::pending;
        }
        io->reading = false;
        if (error != ERROR_MORE_DATA) {
            io->broken = true;
            return Read::broken;
        }
        io->draining = true; // and on with the rest of it
    }
}

// True also when no read is under way or the pipe is broken: the caller should then call read()
// and not wait.
bool PipeEnd::armReadEvent() {
    if (broken() || !io->reading) {
        return true;
    }
    // Reset first, then look: a read that ended before the reset is seen by the check, one that
    // ends later sets the event again. The other order could lose the signal.
    ResetEvent(io->readDone.get());
    return HasOverlappedIoCompleted(&io->readPart);
}

std::vector<std::uint8_t>& PipeEnd::writeBuffer() {
    return io->writeBuffer;
}

// The caller must have seen writing() return false: this clears the OVERLAPPED that a write under
// way would still be using.
bool PipeEnd::startWrite() {
    if (broken()) {
        return false;
    }
    io->writePart = OVERLAPPED{};
    io->writePart.hEvent = io->writeDone.get();
    if (!WriteFile(pipe.get(), io->writeBuffer.data(), static_cast<DWORD>(io->writeBuffer.size()),
                   nullptr, &io->writePart) &&
        GetLastError() != ERROR_IO_PENDING) {
        io->broken = true;
        return false;
    }
    io->writing = true;
    return true;
}

bool PipeEnd::writing() {
    if (!io || !io->writing) {
        return false;
    }
    DWORD put = 0;
    if (GetOverlappedResult(pipe.get(), &io->writePart, &put, FALSE)) {
        io->writing = false;
        // A frame written in part cannot be completed later, so a short count breaks the pipe.
        if (put != io->writeBuffer.size()) {
            io->broken = true;
        }
        return false;
    }
    if (GetLastError() == ERROR_IO_INCOMPLETE) {
        return true;
    }
    io->writing = false;
    io->broken = true;
    return false;
}

// Does nothing once `pipe` is empty, so a second call is harmless. Cancelling only asks for the
// I/O to end, hence the loop: it waits on whichever of the two is unfinished, for 2000 ms at most.
void PipeEnd::close() {
    if (!pipe) {
        return;
    }
    if (io && (io->reading || io->writing)) {
        CancelIoEx(pipe.get(), nullptr);
        const ULONGLONG until = GetTickCount64() + kCancelBoundMs;
        for (;;) {
            HANDLE waits[2];
            DWORD count = 0;
            if (io->reading && !HasOverlappedIoCompleted(&io->readPart)) {
                waits[count++] = io->readDone.get();
            }
            if (io->writing && !HasOverlappedIoCompleted(&io->writePart)) {
                waits[count++] = io->writeDone.get();
            }
            const ULONGLONG now = GetTickCount64();
            if (count == 0) {
                break;
            }
            // After this `io` is null, which broken() and both event getters allow for.
            if (now >= until) {
                // The system may still read or write them: they stay.
                Io* left = io.release();
                (void)left;
                break;
            }
            // Each event is set again when its I/O ends, so none is missed.
            for (DWORD i = 0; i < count; ++i) {
                ResetEvent(waits[i]);
            }
            // Looks again after the reset, for the same reason as armReadEvent(): I/O that ended
            // just before it would otherwise be waited for in vain.
            if ((io->reading && HasOverlappedIoCompleted(&io->readPart)) ||
                (io->writing && HasOverlappedIoCompleted(&io->writePart))) {
                continue;
            }
            // Wakes for either event and goes round again; `now` is below `until` here, so the
            // subtraction cannot wrap.
            WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(until - now));
        }
    }
    pipe.reset();
    if (io) {
        io->reading = false;
        io->writing = false;
        io->broken = true;
    }
}

} // namespace pendrel::remote

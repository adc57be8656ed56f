// One end of a channel's pipe: message mode, overlapped I/O, at most one read
// and one write under way, each with a manual-reset event to wait on. A frame
// larger than the read buffer is read to its end and dropped whole.
//
// The buffers belong to the I/O under way, not to the caller, so a caller that
// gives up on a write leaves nothing behind that the system still writes
// from. When the end goes, what is still under way is cancelled and waited
// for (bounded: a pipe whose I/O does not end leaves its buffers behind rather
// than let the system write into freed memory).
#pragma once

#include "vst3/remote/scoped_handle.h"
#include "vst3/remote/wire.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pendrel::remote {

// Two connected ends of a fresh pipe: ours (the server) and one for the peer
// (the client, inheritable, to be handed to a child process). Both are
// overlapped and in message mode. No third process can take the pipe: it has
// one instance, made by us, and the client end is opened before anyone else
// learns the name. False and `failure` when the system made none.
struct PipePair {
    ScopedHandle ours;
    ScopedHandle theirs;
};
bool makePipePair(PipePair& pair, std::string& failure);

class PipeEnd {
public:
    explicit PipeEnd(ScopedHandle connected, std::size_t frameBytes);
    ~PipeEnd(); // close()
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;

    enum class Read {
        pending,  // nothing yet; readEvent() is signalled when there may be
        frame,    // a frame came: `frame` lends it until the next read()
        oversize, // a frame larger than the buffer came and was dropped
        broken,   // the pipe is closed or broken: nothing more will come
    };
    // Starts a read unless one is under way, and says what became of it.
    Read read(Bytes& frame);
    // Resets the read event while a read is under way, and says whether it
    // ended meanwhile (then read() takes it): a waiter never sleeps on an
    // event set by hand, nor misses the read's own.
    bool armReadEvent();
    HANDLE readEvent() const;

    // Where the next frame is laid out; only while no write is under way.
    std::vector<std::uint8_t>& writeBuffer();
    // Starts writing the buffer. False when the pipe is broken.
    bool startWrite();
    // Whether a write is under way; one that ended is taken here. `broken`
    // says the pipe failed it.
    bool writing();
    HANDLE writeEvent() const;

    bool broken() const;
    // Cancels the I/O under way and closes the pipe: the peer sees it break.
    void close();

private:
    struct Io;
    bool startRead();

    std::unique_ptr<Io> io;
    ScopedHandle pipe;
};

} // namespace pendrel::remote

// The engine thread of a server object and the caller's side of the hand-off
// (the server object's Run and unload call it):
// Run gives the client's reply to the engine thread and waits until the engine
// thread hands back its next stop; OLE requests that arrive meanwhile are
// performed on the caller's thread by the server object (com::ServeOleStop),
// the only one allowed to touch automation objects.
#pragma once

#include <string>

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

// The hand-off part of Run: creates the engine thread on the first call,
// passes the reply, serves "OLE" requests and returns the stop text. After a
// pass has ended: "END,1" when it ended normally, a text beginning "ERROR" as
// it is, otherwise "END,0," followed by the pass's text.
std::string RunEngineStep(tKqinstance& kq, const std::string& reply);

// The engine thread's body: a pass of the application per Run until the stop
// is requested. No exception leaves it: an engine error ends the pass with
// "ERROR," and the error's message.
void RunEngineThread(tKqinstance& kq);

// Unload's part: wakes the engine thread wherever it waits and lets it end
// (a pass in progress unwinds), then joins it. No thread is ever killed.
void StopEngineThread(tKqinstance& kq);

}  // namespace kq::kb

#pragma once
// Attachments whose engine does not answer: cutting one closes the client's
// side at once, without a round trip to the engine (the socket of a remote
// one is closed; fb_cancel_abort), and may come from any thread. What runs on
// a cut attachment now, and whatever is done with it later (a rollback, a
// free, the detach), fails or ends without waiting for the engine. In the
// client library a plain release of a remote transaction or attachment still
// sends its rollback or detach and waits for the answer without a bound, so
// an attachment found lost is cut before anything made from it is freed.
// An embedded attachment found lost has no link to close and the engine has
// ended it already: its cut only marks it (the stop's cut still asks the
// engine to end what runs on it).
//
// After a lost or shutdown answer (any code of fb::kConnectionErrorCodes)
// the process attaches anew only once a pause has passed since the latest
// such answer or the end of the latest release of a lost attachment (a cut
// one, or one whose detach failed, and the cursors, statements and
// transactions made from a cut one): one clock for every connection. The
// embedded engine of the packaged version may crash when a new attachment
// comes while the deleted ones are still being released, or while other
// attaches run beside it; the pause lets them go first, and the attaches,
// detaches and releases of a database the embedded engine opens, with the
// frees of what was made from a cut one, run one at a time in the process.

#include <chrono>
#include <cstddef>

#include "database/fb/fb.h"

namespace zyn::fb {

// Cuts the attachment (once; later calls do nothing). Never throws.
void cut(Attachment& attachment) noexcept;
bool isCut(const Attachment& attachment);

// The stop's last resort when the engine does not answer: cuts every
// attachment of the process and refuses new ones from then on (FbError), so
// nothing waits on the engine any more. Answers how many it cut now.
size_t cutAllAttachments();

// The pause before a reattach; zero (attach at once) until set, as the
// server's start does from its setting. An attach waits until the pause has
// passed since the latest lost or shutdown answer or release of a lost
// attachment (one during the wait starts it again).
void setReattachPause(std::chrono::milliseconds pause);
std::chrono::milliseconds reattachPause();

// How long an attach to a Firebird server waits for its answer before it
// fails (10 s until set; at least 1 s). The embedded engine takes no notice.
void setAttachTimeout(std::chrono::seconds timeout);
std::chrono::seconds attachTimeout();

}  // namespace zyn::fb

// The threads' turns on one port: the port's queues, its records and the
// reply belong to one exchange at a time.  The Windows builds have them
// (turns.cpp).
#ifndef UCOMMW32_TURNS_H
#define UCOMMW32_TURNS_H

struct Port;
enum class LinkStatus;

// Threads take turns: claim_port waits while another thread's exchange holds
// the port, and the port then goes to a thread that waits before the one
// that gave it back may take it again.  It is busy when the port did not
// come within the port's time-out of the call (more than one thread was
// ahead).  release_port ends the claim and hands the port on.
LinkStatus claim_port(Port &port);
void release_port(Port &port);

#endif

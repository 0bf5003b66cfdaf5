// The listener of the extractor's paused opens: its process sends it here
// over a socket before its exec, and each paused open is answered once the
// count is right.
#pragma once
#include <sys/socket.h>
#include <sys/uio.h>

#include "meter.h"

// One byte with room for one descriptor: how the extractor's listener
// reaches the stand-in.
struct FdMessage {
  char byte = 0;
  iovec iov = {&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg = {};
  FdMessage() {
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
  }
  FdMessage(const FdMessage&) = delete;
};

// Sends listener through sock; called in the extractor's process.
void SendListener(int sock, FdMessage& message, int listener);

// The listener the extractor's process sent before its exec, or -1.
int ReceiveListener(int sock);

// One paused open: count, lower the limit, let it go on. False when the
// count is already past a limit (the open is then never let go).
bool AnswerOpen(int listener, Meter& meter);

#pragma once

// The socket calls and address types of curl's open-socket callback: Winsock on Windows (curl
// starts it), the BSD socket headers elsewhere.

#ifdef _WIN32
// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

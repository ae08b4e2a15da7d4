// Test support shared by every test of the project (namespace korvane::testing; CMake target
// korvane_test_support, linked into every test binary). Each piece has its own header with its
// contract; this header includes them all.
//
// - process.h: runs a program as a child process and captures what it does: arguments,
//   environment, standard input from a file or a pipe, standard output captured, into a given
//   descriptor, or read only up to a limit (broken-pipe cases), default signal dispositions in
//   the child on request, the exit status or the signal. RunProgram runs to the end; Child runs
//   in the background (a server) until it is signalled and waited for.
// - files.h: ReadFile, WriteFile, and ScratchDir, a fresh temporary directory removed at the
//   end of its scope.
// - log_capture.h: LogCapture, the process log redirected into memory for one scope, from any
//   thread; Messages() gives the lines without their date and time.
// - piece_reader.h: PieceReader and PieceReadCloser, readers that hand a text out in pieces of
//   a fixed size, so that every boundary of the input falls between two reads (no GoogleTest
//   dependency: the fuzz targets use it too).
// - leak_check.h: LeakCheckTest, a fixture that fails a test which leaves a descriptor open or
//   a child process behind.
// - fake_programs.h: FakePrograms, shell scripts that stand in for outside programs, first on
//   PATH for one scope.
// - loopback.h: FreePort, a free port on the loopback interface, and ConnectLoopback, a client
//   socket connected to a port there.
#pragma once

#include "tests/support/fake_programs.h"
#include "tests/support/files.h"
#include "tests/support/leak_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback.h"
#include "tests/support/piece_reader.h"
#include "tests/support/process.h"

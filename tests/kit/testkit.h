/* The test kit: helpers the tests of every subsystem share. */
#ifndef TESTS_KIT_TESTKIT_H
#define TESTS_KIT_TESTKIT_H

#include <string>

namespace testkit {

/* A fresh, empty directory under the build tree's scratch area, removed by the caller. */
std::string TempDir(const std::string &tag);

/* Removes a directory tree; used by tests to clean their scratch directories. */
void RemoveTree(const std::string &path);

} // namespace testkit

#endif

// SPDX-FileCopyrightText: 2026 the yeshello authors
// SPDX-License-Identifier: MIT

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using namespace std;

int main()
{
    cout << "yes" << endl;
    cout << "Hello" << endl;

    // A full disk or a closed descriptor must not pass for success: the
    // stream keeps its failure (and errno the reason) until here. Some file
    // systems (NFS, FUSE, a full quota) report a lost write only when the
    // file is closed, so stdout is closed here, where that can be reported,
    // not by the system at exit, where it would be lost.
    const bool written = !cout.fail() && fclose(stdout) == 0;
    const int reason = written ? 0 : errno;
    // cout writes through stdout, which may now be closed, and flushing a
    // closed FILE at exit is undefined behaviour. Neither glibc nor msvcrt
    // is seen to do anything wrong without this line, and no test can tell
    // it is gone: without a buffer, the flush of cout at exit touches
    // nothing, whatever a runtime would do.
    cout.rdbuf(nullptr);

    if (!written) {
        string line = "yeshello: write error";
        if (reason != 0) {
            line += ": ";
            line += strerror(reason);
        }
        line += '\n';
        // One insertion into the unbuffered cerr is one write, so another
        // process writing to the same stderr cannot split the line.
        cerr << line;
        return 1;
    }
    return 0;
}

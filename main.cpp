#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

using namespace std;

int main()
{
    cout << "yes" << endl;
    cout << "Hello" << endl;

    // A full disk or a closed descriptor must not pass for success: the
    // stream keeps its failure (and errno the reason) until here.
    if (!cout) {
        const int reason = errno;
        string line = "hello: write error";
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

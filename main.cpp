#include <cerrno>
#include <cstring>
#include <iostream>

using namespace std;

int main()
{
    cout << "yes" << endl;
    cout << "Hello" << endl;

    // A full disk or a closed descriptor must not pass for success: the
    // stream keeps its failure (and errno the reason) until here.
    if (!cout) {
        const int reason = errno;
        cerr << "hello: write error";
        if (reason != 0) {
            cerr << ": " << strerror(reason);
        }
        cerr << endl;
        return 1;
    }
    return 0;
}

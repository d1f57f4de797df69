// A C++ error nobody catches, under velread's watch (lab/velread/lastword):
// velread throws nothing a test could provoke from outside, so this program
// does, to show the watch's word comes, and not a word about a fault.
#include "lastword.h"

#include <stdexcept>

int main()
{
    watch_last_word(Language::english);
    throw std::runtime_error("planted by the test");
}

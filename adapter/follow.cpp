// A port that follows an adapter: its namer, and what it tells.  Free of
// Windows like the link's logic: the system comes through the follower's
// DeviceSystem, the news through the port's reports.
#include "adapter.h"

#include <cstring>

namespace {

// Appends texts to `out` from `at`, cut to fit; always zero-terminated.
template <std::size_t size> void append(char (&out)[size], std::size_t &at, const char *text)
{
    for (; *text != '\0' && at + 1 < size; ++text)
        out[at++] = *text;
    out[at] = '\0';
}

template <std::size_t size> void append_number(char (&out)[size], std::size_t &at, unsigned long number)
{
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    char text[24];
    for (std::size_t i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    append(out, at, text);
}

// "COM9 (n° de série A1), COM11": the ports of several, with the serial
// numbers they have; whether any has one.
template <std::size_t size> bool append_ports(char (&out)[size], std::size_t &at, const AdapterMatch &match)
{
    bool serials = false;
    const std::size_t kept = match.count < matches_kept ? match.count : matches_kept;
    for (std::size_t i = 0; i < kept; ++i) {
        append(out, at, i > 0 ? ", COM" : "COM");
        append_number(out, at, match.ports[i]);
        if (match.serials[i][0] != '\0') {
            append(out, at, " (n\xB0 de s\xE9rie ");
            append(out, at, match.serials[i]);
            append(out, at, ")");
            serials = true;
        }
    }
    if (match.count > kept) {
        append(out, at, " et ");
        append_number(out, at, match.count - kept);
        append(out, at, " autres");
    }
    return serials;
}

// What a look found, in the driver's French (Windows-1252).
void tell(const AdapterFollower &follower, const AdapterMatch &match)
{
    char adapter[sizeof(AdapterName)];
    adapter_text(follower.name, adapter);
    char text[1024];
    std::size_t at = 0;
    text[0] = '\0';
    switch (match.found) {
    case AdapterFound::one:
        append(text, at, "adaptateur ");
        append(text, at, adapter);
        append(text, at, " trouv\xE9 sur COM");
        append_number(text, at, match.port);
        break;
    case AdapterFound::none:
        append(text, at, "adaptateur ");
        append(text, at, adapter);
        append(text, at, " non branch\xE9 (aucun port s\xE9rie de ce PC n'est cet adaptateur) ; aucun autre port "
                         "n'est essay\xE9 ; nouvel essai \xE0 chaque lecture");
        break;
    case AdapterFound::several: {
        append(text, at, "plusieurs adaptateurs ");
        append(text, at, adapter);
        append(text, at, " branch\xE9s : ");
        const bool serials = append_ports(text, at, match);
        append(text, at, serials ? " ; aucun n'est utilis\xE9 : n'en brancher qu'un, ou indiquer dans le r\xE9glage "
                                   "le num\xE9ro de s\xE9rie du bon"
                                 : " ; aucun n'est utilis\xE9 : ils n'ont pas de num\xE9ro de s\xE9rie, n'en brancher "
                                   "qu'un");
        break;
    }
    case AdapterFound::unlisted:
        append(text, at, "liste des ports s\xE9rie du syst\xE8me illisible (");
        append(text, at, match.failure.call);
        append(text, at, ", erreur ");
        append_number(text, at, match.failure.error);
        append(text, at, ") ; nouvel essai \xE0 chaque lecture");
        break;
    }
    tell_of_port(*follower.port, text);
}

// Whether two looks found the same: a look that finds what the last one
// found is no news.
bool same_look(const AdapterMatch &a, const AdapterMatch &b)
{
    if (a.found != b.found || a.port != b.port || a.count != b.count)
        return false;
    const std::size_t kept = a.count < matches_kept ? a.count : matches_kept;
    for (std::size_t i = 0; i < kept; ++i)
        if (a.ports[i] != b.ports[i] || std::strcmp(a.serials[i], b.serials[i]) != 0)
            return false;
    return a.found != AdapterFound::unlisted ||
           (a.failure.error == b.failure.error && std::strcmp(a.failure.call, b.failure.call) == 0);
}

bool name_followed_port(void *context, char (&name)[64], LinkFailure &failure)
{
    AdapterFollower &follower = *static_cast<AdapterFollower *>(context);
    const AdapterMatch match = find_adapter(*follower.system, follower.context, follower.name);
    if (!follower.looked || !same_look(match, follower.last))
        tell(follower, match);
    follower.last = match;
    follower.looked = true;
    switch (match.found) {
    case AdapterFound::one: {
        char device[16];
        port_device_name(match.port, device);
        std::strcpy(name, device);
        return true;
    }
    case AdapterFound::none:
        failure = {"adapter not plugged", 0};
        return false;
    case AdapterFound::several:
        failure = {"several adapters", static_cast<std::uint32_t>(match.count)};
        return false;
    case AdapterFound::unlisted:
        failure = match.failure;
        return false;
    }
    return false;
}

} // namespace

void follow_adapter(Port &port, AdapterFollower &follower, const DeviceSystem &system, void *context)
{
    follower.system = &system;
    follower.context = context;
    follower.port = &port;
    follower.looked = false;
    follower.last = no_match();
    follow_namer(port, {name_followed_port, &follower});
}

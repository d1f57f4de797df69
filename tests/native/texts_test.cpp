// The tools' sentences: every row in both languages with the same
// placeholders, filling, numbers for people, the language of a Windows
// locale, and wrapping at word boundaries.
#include "texts.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How many times each placeholder {1}..{9} occurs in a pattern.
std::map<wchar_t, int> placeholders(const std::wstring &pattern)
{
    std::map<wchar_t, int> found;
    for (std::size_t at = 0; at + 2 < pattern.size(); ++at)
        if (pattern[at] == L'{' && pattern[at + 1] >= L'1' && pattern[at + 1] <= L'9' && pattern[at + 2] == L'}')
            ++found[pattern[at + 1]];
    return found;
}

std::vector<std::wstring> words_of(const std::wstring &text)
{
    std::wistringstream in(text);
    std::vector<std::wstring> words;
    for (std::wstring word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

TEST(Texts, EveryRowHasBothLanguagesWithTheSamePlaceholders)
{
    ASSERT_EQ(saying_count(), static_cast<int>(Say::count));
    for (int at = 0; at < saying_count(); ++at) {
        const Saying &row = sayings()[at];
        SCOPED_TRACE(at);
        EXPECT_EQ(static_cast<int>(row.id), at) << "the table is out of the order of Say";
        ASSERT_NE(row.french, nullptr);
        ASSERT_NE(row.english, nullptr);
        EXPECT_NE(std::wstring(row.french), L"");
        EXPECT_NE(std::wstring(row.english), L"");
        std::map<wchar_t, int> french = placeholders(row.french), english = placeholders(row.english);
        // Each language may repeat a value, but both use the same ones.
        for (auto *counts : {&french, &english})
            for (auto &[which, times] : *counts)
                times = times > 0;
        EXPECT_EQ(french, english) << "placeholders differ";
    }
}

// Alt with a letter presses a button only when no other control of the window
// underlines the same letter; with two, it only moves between them.
TEST(Texts, TheWindowsUnderlinedLettersDifferInEachLanguage)
{
    const Say controls[] = {Say::panel_driver_label, Say::panel_stop, Say::panel_go,       Say::panel_save,
                            Say::panel_find,         Say::panel_use_port, Say::panel_use_adapter,
                            Say::panel_misnamed_rename, Say::panel_install};
    for (Language language : {Language::french, Language::english}) {
        std::map<wchar_t, std::wstring> taken;
        for (Say control : controls) {
            const std::wstring label = say(control, language);
            const std::size_t amp = label.find(L'&');
            ASSERT_NE(amp, std::wstring::npos) << "no underlined letter: " << label;
            const wchar_t letter = static_cast<wchar_t>(std::towlower(label.at(amp + 1)));
            EXPECT_TRUE(taken.emplace(letter, label).second)
                << "'" << static_cast<char>(letter) << "' underlined in " << taken[letter] << " and " << label;
        }
    }
}

TEST(Texts, FillPutsValuesWhereThePatternSays)
{
    const struct {
        const wchar_t *pattern;
        std::initializer_list<std::wstring> values;
        const wchar_t *filled;
    } cases[] = {
        {L"{1} ({2}) : {3}", {L"velmor_1", L"COM7", L"7,02 pH"}, L"velmor_1 (COM7) : 7,02 pH"},
        {L"{2} before {1}, {2} again", {L"a", L"b"}, L"b before a, b again"},
        {L"{3} has no value", {L"a"}, L"{3} has no value"},
        {L"a value that looks like one: {1}", {L"{2}", L"x"}, L"a value that looks like one: {2}"},
        {L"{ {1 {}", {L"a"}, L"{ {1 {}"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(fill(row.pattern, row.values), row.filled) << row.pattern;
}

TEST(Texts, NumbersForPeopleFollowTheLanguage)
{
    const struct {
        double value;
        const wchar_t *french;
        const wchar_t *english;
    } cases[] = {
        {7.02, L"7,02", L"7.02"}, {123, L"123", L"123"}, {-12.5, L"-12,5", L"-12.5"}, {0.1, L"0,1", L"0.1"},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(number_for_people(row.value, Language::french), row.french);
        EXPECT_EQ(number_for_people(row.value, Language::english), row.english);
    }
}

// A time said to a person is never shorter than it was: a search of 40 ms
// did not take "0 s".
TEST(Texts, SecondsForPeopleRoundUpToTheTenth)
{
    const struct {
        double milliseconds;
        const wchar_t *french;
        const wchar_t *english;
    } cases[] = {
        {0, L"0", L"0"}, {40, L"0,1", L"0.1"}, {1000, L"1", L"1"}, {1001, L"1,1", L"1.1"}, {1460, L"1,5", L"1.5"},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(seconds_for_people(row.milliseconds, Language::french), row.french) << row.milliseconds;
        EXPECT_EQ(seconds_for_people(row.milliseconds, Language::english), row.english) << row.milliseconds;
    }
}

TEST(Texts, EveryFrenchLocaleIsFrench)
{
    // French of France, Belgium, Canada, Switzerland, Luxembourg; then others.
    for (unsigned short id : {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x000C})
        EXPECT_EQ(language_of(id), Language::french) << std::hex << id;
    for (unsigned short id : {0x0409, 0x0809, 0x0407, 0x0410, 0x0000, 0x0413})
        EXPECT_EQ(language_of(id), Language::english) << std::hex << id;
}

TEST(Texts, WrappingBreaksOnlyBetweenWords)
{
    const std::wstring summary =
        L"  velmor_2 (COM2) : pas de pH-mètre, ce port n'existe pas sur ce PC\n"
        L"Réglage refusé : Z:\\labo\\64-bit\\un-dossier-au-nom-très-long-sans-blanc\\velmor_1.ini : x\n\n"
        L"fin";
    for (std::size_t width : {79u, 40u, 20u}) {
        SCOPED_TRACE(width);
        const std::wstring wrapped = wrap_words(summary, width);
        EXPECT_EQ(words_of(wrapped), words_of(summary)) << "a word was broken or lost";
        std::wistringstream lines(wrapped);
        int blank = 0;
        for (std::wstring line; std::getline(lines, line);) {
            blank += line.empty();
            if (line.find(L' ', line.find_first_not_of(L' ')) != std::wstring::npos)
                EXPECT_LE(line.size(), width) << "a line of several words is too long: " << line.size();
        }
        EXPECT_EQ(blank, 1) << "the blank line must stay, alone";
        // The indented summary line: each piece keeps its two blanks.
        std::wistringstream indented(wrap_words(summary.substr(0, summary.find(L'\n')), width));
        for (std::wstring line; std::getline(indented, line);)
            EXPECT_EQ(line.substr(0, 2), L"  ") << "lost its indentation";
    }
    EXPECT_EQ(wrap_words(L"a b", 80), L"a b");
    // Blanks inside a line are the text's own (a reply as the meter sent it,
    // the columns of the help): only a break may take them.
    EXPECT_EQ(wrap_words(L"COM1 answered \"RD  0123\"", 80), L"COM1 answered \"RD  0123\"");
    EXPECT_EQ(wrap_words(L"  -c, --channel 0|1   which channels", 80), L"  -c, --channel 0|1   which channels");
    EXPECT_EQ(wrap_words(L"aaaa   bbbb cc", 6), L"aaaa\nbbbb\ncc");
    EXPECT_EQ(wrap_words(L"a b\n", 80), L"a b\n");
}

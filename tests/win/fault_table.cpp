// The rows of the fault table (fault_table.h).
#include "fault_table.h"

#include "../byte_sets.h"

namespace {

std::string every_byte()
{
    return every_byte_but("");
}

// A burst that reaches the driver faster than any 9600-baud line (the
// meter's send queue takes 64 KiB at most).  Made when the table is: the
// test's own statics ask for the table before this file's are made.
std::string torrent()
{
    return "send " + filler(60000);
}


// system's timers at another phase.
std::vector<Reading> repeated(int count, const std::vector<std::string> &meter, int pause, double expected,
                              Bound took, bool absent_when_late = false)
{
    std::vector<Reading> readings;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> commands = meter;
        commands.push_back("sleep " + std::to_string(pause + i));
        Reading reading = {commands, Host::read, 1, expected, took};
        reading.absent_when_late = absent_when_late;
        readings.push_back(reading);
    }
    return readings;
}

// Stale input that ends inside a line, made `after` ms before the reading;
// 40 ms after it comes, in one chunk, the end of that line and a whole line.
// (In the emulated machine the chunk may come after the 50 ms the driver
// waits for the end of a stale line: the reading is then absent, as the
// chunk's first carriage return ends an empty line.)
FaultCase stale_line_ending_with_a_whole_line(const char *name, int after)
{
    return {name,
            {{{"send xxRD  0999 mV pH 9.99", "sent", "sleep " + std::to_string(after)}, Host::read, 0, 7.02, prompt,
              {"sleep " + std::to_string(40 - after), "send \\rRD  0888 mV pH 8.88\\r"}, false, emulated()},
             {{}, Host::read, 1, 123.0, prompt}}};
}

} // namespace

std::vector<FaultCase> fault_table()
{
    const std::string cr(1, '\r');
    // Sets the meter for a row's second reading while its first one waits.
    const std::vector<std::string> next_reply = {"sleep 300", "delay 0", "split 0 0", "reply RD  0666"};
    // The usual reply paced in bursts of 4 bytes: 4 gaps of 60 ms and the line.
    const double bursts_ms = 4 * 60 + line_ms(sizeof default_reply);
    return {
        // Replies that arrive late or in pieces.
        // Eight bytes at 850 ms, the rest and the carriage return after the
        // time-out.
        {"ReplyStraddlingTheTimeOutIsDroppedWithItsTail",
         {{{"reply RD  0555 mV pH 5.55", "delay 850", "split 8 250"}, Host::read, 1, absent, timeout},
          {{"sleep 600", "delay 0", "split 0 0", "reply RD  0666"}, Host::read, 1, 666.0, prompt}}},
        // The same, read again at once, as hosts do: the tail of the cut
        // line lands just after the next command, before the meter answers
        // that (it finishes a line before it answers the next command).
        // The first ten bytes come 50 ms before the time-out, the rest with
        // the carriage return just after it, 30 ms or 100 ms after it.  The
        // meter is set for the next reading while the first one waits, so
        // nothing delays the next command.  (A line that lands at the very
        // edge of the time-out may still be in time: then it is the first
        // reading's own value.)
        {"StraddlingTailJustAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{{"reply RD  0555 mV pH 5.55", "delay 950", "split 10 60"}, Host::read, 1, 555.0, edge, next_reply, false, true},
          {{}, Host::read, 1, 666.0, prompt}}},
        {"StraddlingTail30MsAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{{"reply RD  0555 mV pH 5.55", "delay 950", "split 10 80"}, Host::read, 1, 555.0, edge, next_reply, false, true},
          {{}, Host::read, 1, 666.0, prompt}}},
        {"StraddlingTail100MsAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{{"reply RD  0555 mV pH 5.55", "delay 950", "split 10 150"}, Host::read, 1, absent, timeout, next_reply},
          {{}, Host::read, 1, 666.0, prompt}}},
        // A whole reply later than the time-out, read again at once: it lands
        // just after the next command and is not that command's answer.
        {"LateReplyJustAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{{"reply RD  0555", "delay 1010"}, Host::read, 1, 555.0, edge, next_reply, false, true},
          {{}, Host::read, 1, 666.0, prompt}}},
        {"LateReply30MsAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{{"reply RD  0555", "delay 1030"}, Host::read, 1, 555.0, edge, next_reply, false, true},
          {{}, Host::read, 1, 666.0, prompt}}},
        {"LateReply100MsAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{{"reply RD  0555", "delay 1100"}, Host::read, 1, absent, timeout, next_reply},
          {{}, Host::read, 1, 666.0, prompt},
          {{}, Host::read, 1, 666.0, prompt}}},
        // A reply after the time-out that lands while the host pauses waits
        // as stale input: it never answers the next command.
        {"LateReplyLandingInAPauseNeverAnswersTheNextReading",
         {{{"reply RD  0555", "delay 1150"}, Host::read, 1, absent, timeout},
          {{"sleep 400", "delay 0", "reply RD  0666"}, Host::read, 1, 666.0, prompt},
          {{}, Host::read, 1, 666.0, prompt}}},
        // A meter always later than the time-out, read back to back: never
        // an answer to an earlier command.
        {"MeterAlwaysLaterThanTheTimeOutGivesNoOldReadings",
         {{{"reply RD  0555", "delay 1100"}, Host::read, 1, absent, timeout, {"sleep 300", "reply RD  0666"}},
          {{}, Host::read, 1, absent, timeout}}},
        {"ReplyInBurstsAt9600Baud",
         {{{"pace on", "split 4 60", "reply RD  0123 mV pH 7.02"}, Host::read, 0, 7.02,
          {at_least(bursts_ms), answered_by(bursts_ms)}},
          {{}, Host::read, 1, 123.0, {at_least(bursts_ms), answered_by(bursts_ms)}}}},
        // Line ends.
        {"LineFeedAfterTheCarriageReturnAt9600BaudNeverShiftsTheNextReply",
         {{{"pace on", "lf on", "reply RD  0123 mV pH 7.02"}, Host::read, 0, 7.02, prompt},
          {{}, Host::read, 1, 123.0, prompt},
          {{}, Host::read, 1, 123.0, prompt},
          {{}, Host::read, 1, 123.0, prompt}}},
        {"LoneCarriageReturnIsAnEmptyReplyAtOnce",
         {{{"reply "}, Host::read, 1, absent, prompt},
          {{"reply RD  0456"}, Host::read, 1, 456.0, prompt}}},
        {"LoneCarriageReturnBeforeTheLine",
         {{{"reply \\rRD  0123"}, Host::read, 1, absent, prompt},
          {{"reply RD  0456"}, Host::read, 1, 456.0, prompt}}},
        {"SecondLineOfABurstNeverAnswersTheNextReading",
         {{{"reply RD  0111\\rRD  0222"}, Host::read, 1, 111.0, prompt},
          {{"reply RD  0333"}, Host::read, 1, 333.0, prompt}}},
        // A missing channel still takes a line: the one that waits, at once.
        {"SecondLineOfABurstAnswersAMissingChannelAtOnce",
         {{{"reply RD  0111\\rRD  0222"}, Host::read, 1, 111.0, prompt},
          {{}, Host::read, 2, absent, prompt},
          {{"reply RD  0333"}, Host::read, 1, 333.0, prompt}}},
        // A line feed after each carriage return would shift the millivolt
        // positions of every following reply.
        {"LineFeedAfterEachCarriageReturnNeverShiftsTheNextReply",
         {{{"lf on", "reply RD  0123"}, Host::read, 1, 123.0, prompt},
          {{}, Host::read, 1, 123.0, prompt},
          {{}, Host::read, 1, 123.0, prompt}}},
        // A line that never ended may still end: the next reading does not
        // take its answer from behind that line's end.
        {"ReplyEndedByALineFeedOnlyIsNoLine",
         {{{"pace on", "cr off", "reply RD  0123 mV pH 7.02\\n"}, Host::read, 1, absent, timeout},
          {{"cr on", "reply RD  0456"}, Host::read, 1, absent, timeout},
          {{}, Host::read, 1, 456.0, prompt}}},
        {"LineFeedInsideTheLineIsKept",
         {{{"reply ab\\nc1234"}, Host::read, 1, 1234.0, prompt}}},
        // Noise on the line.
        {"EveryByteButCarriageReturnAfterTheValue",
         {{{"reply RD  0123 mV pH 7.02 " + meter_escaped(every_byte_but(cr))}, Host::read, 0, 7.02, prompt},
          {{}, Host::read, 1, 123.0, prompt}}},
        {"EveryByteButCarriageReturnAndPointBeforeThePh",
         {{{"reply " + meter_escaped(every_byte_but(cr + ".")) + " 7.02"}, Host::read, 0, 7.02, prompt},
          {{}, Host::read, 1, absent, prompt}}},
        {"HighBytesAroundTheMillivolts",
         {{{"reply " + meter_escaped("\xFF\x80\xE8.0123\xB0\xB9\xFF")}, Host::read, 1, 123.0, prompt},
          // Its first point stands at position 4: no pH.
          {{}, Host::read, 0, absent, prompt}}},
        {"ZeroBytesInsideTheReply",
         {{{"reply " + meter_escaped(std::string("\0\0\0\0" "0123\0pH 7.02\0", 17))}, Host::read, 1, 123.0, prompt},
          {{}, Host::read, 0, 7.02, prompt}}},
        // A stray carriage return ends the line early; the head is a valid
        // short line.  Its tail, "x" at once and the rest 5 or 30 ms later,
        // must not answer a reading made at once (the meter's next reply is
        // the second line of its script, so nothing else comes between).
        {"StrayCarriageReturnTailNeverAnswersAnImmediateReading",
         {{{"split 10 5", "script RD  0777\\rxRD  0555 mV|RD  0666"}, Host::read, 1, 777.0, prompt},
          {{}, Host::read, 1, 666.0, prompt}}},
        {"StrayCarriageReturnTail30MsLaterNeverAnswersAnImmediateReading",
         {{{"split 10 30", "script RD  0777\\rxRD  0555 mV|RD  0666"}, Host::read, 1, 777.0, prompt},
          {{}, Host::read, 1, 666.0, prompt}}},
        {"CarriageReturnInsideTheNoiseEndsTheLine",
         {{{"reply RD  0456" + meter_escaped(every_byte())}, Host::read, 1, 456.0, prompt},
          {{"reply RD  0789"}, Host::read, 1, 789.0, prompt}}},
        {"ValueAfterACarriageReturnInTheNoiseIsNotTaken",
         {{{"reply " + meter_escaped(every_byte()) + "RD  0456 mV pH 4.56"}, Host::read, 0, absent, prompt},
          {{}, Host::read, 1, absent, prompt},
          {{"reply RD  0789"}, Host::read, 1, 789.0, prompt}}},
        // Whatever chunks stale input comes in, none of its bytes opens the
        // reply.
        stale_line_ending_with_a_whole_line("StaleTailWithAWholeLine10MsIntoTheReadingNeverAnswersIt", 10),
        stale_line_ending_with_a_whole_line("StaleTailWithAWholeLine20MsIntoTheReadingNeverAnswersIt", 20),
        stale_line_ending_with_a_whole_line("StaleTailWithAWholeLine30MsIntoTheReadingNeverAnswersIt", 30),
        {"StaleLineAndNoiseWaitingBeforeTheCommand",
         {{{"send RD  0999 mV pH 9.99\\r\\xff\\x00RD  09", "sent"}, Host::read, 0, 7.02, prompt},
          {{}, Host::read, 1, 123.0, prompt}}},
        // The time-out is one second: a reply 5 ms inside it is always taken,
        // one 10 ms outside it never is (the pause lets it land before the
        // next reading, which drops it).  The native link table judges both
        // to the microsecond, with late wake-ups; here five of each prove
        // the real system's clocks and wake-ups.  The emulated machine's clocks and
        // processors keep to 100 ms at best.  A reading woken after the
        // time-out's grace, or a reply that the machine held up until the
        // reading had ended, is the machine's lateness, not the driver's.
        {"ReplyAt995MsIsAlwaysTaken",
         repeated(5, {"reply RD  0995", emulated() ? "delay 900" : "delay 995"}, 0, 995.0, edge, true)},
        {"ReplyAt1010MsIsNeverTaken",
         repeated(5, {"reply RD  1010", emulated() ? "delay 1100" : "delay 1010"}, 50, absent, timeout)},
        // Floods.
        // The line the flood was may still end: the next reading skips one
        // line, the one after it reads.
        {"FloodWithoutCarriageReturnForTheWholeTimeOut",
         {{{"silent on", torrent(), "flood on " + filler(40)}, Host::read, 1, absent, timeout, {}, true},
          {{"flood off", "silent off", "reply RD  0321 mV pH 3.21"}, Host::read, 0, absent, timeout},
          {{}, Host::read, 0, 3.21, prompt}}},
        // Where the first reading drops the whole overlong line, carriage
        // return included, before its command (a fast reader), the silent
        // meter then owes that command a line and the next reading skips the
        // meter's answer: absent is the rule.  Where it reads more slowly, the
        // line is its reply, refused, and the next reading reads.
        {"OverlongLineIsNoReply",
         {{{"silent on", torrent() + "\\r"}, Host::read, 1, absent, prompt_or_timeout, {}, true},
          {{"silent off", "reply RD  0321"}, Host::read, 1, 321.0, prompt_or_timeout, {}, false, true},
          {{}, Host::read, 1, 321.0, prompt}}},
        // The port.
        {"NoPortAtLoadThenAReloadReads",
         {{{"noport"}, Host::reload, 0, absent, timeout},
          {{"appear", "reply RD  0234"}, Host::reload, 1, 234.0, prompt}}},
        // The driver opens the port again by itself: no reload is needed,
        // and nothing from before the port went answers after it.
        {"PortVanishesAfterLoadThenComesBackAndReads",
         {{{"vanish"}, Host::read, 0, absent, timeout},
          {{}, Host::read, 0, absent, timeout},
          {{"appear"}, Host::read, 1, 123.0, prompt},
          {{"reply RD  0345"}, Host::reload, 1, 345.0, prompt}}},
        {"PortVanishesWithALateReplyOwedThenComesBack",
         {{{"delay 1100"}, Host::read, 1, absent, timeout},
          {{"vanish", "appear", "delay 0", "reply RD  0456"}, Host::read, 1, 456.0, prompt}}},
        {"PortVanishesInTheMiddleOfAReply",
         {{{"split 6 300"}, Host::read, 1, absent, timeout, {"sleep 400", "vanish"}},
          {{"appear", "split 0 0", "reply RD  0456"}, Host::reload, 1, 456.0, prompt}}},
        // Two threads read through pead: the first one's result stays its
        // own when the second one's reading ends.
        {"PeadResultsOfTwoThreadsStayTheirOwn",
         {{{"delay 300", "script RD  0111|RD  0222"}, Host::two_threads, 1, 111.0, prompt, {}, false, false, 222.0}}},
        // Unload and load again.
        {"LateReplyFromBeforeAReloadNeverAnswersTheNewLoad",
         {{{"reply RD  0555", "delay 1100"}, Host::read, 1, absent, timeout},
          {{"sleep 300", "delay 0", "reply RD  0666"}, Host::reload, 1, 666.0, prompt}}},
        // The first answer after silence may be the one a silent command
        // owed: it is skipped, once.
        {"ReadingsBeforeTheMeterEverAnswered",
         {{{"silent on"}, Host::reload, 0, absent, timeout},
          {{"silent off"}, Host::read, 0, absent, timeout},
          {{}, Host::read, 0, 7.02, prompt}}},
    };
}

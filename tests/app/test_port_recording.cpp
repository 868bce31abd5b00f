// The port's record on a real pty: what crossed the line in both directions
// and the port's events, in the order they happened, each with its
// monotonic time, as the program's recorder writes them to its file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "PortRecording.h"
#include "RecordEvents.h"
#include "RecordTestSupport.h"
#include "test_serial_support.h"

namespace {

using namespace std::chrono_literals;

// The record as a list of steps: one per event ("EV name k=v ..."), one per
// stretch of lines of one direction ("RX bytes", "TX bytes").
std::vector<std::string> stepsOf(const ReadRecord& record) {
    std::vector<std::string> steps;
    // Starting at Event means the first stretch of bytes can't join a step before it and opens a
    // step of its own.
    RecordDirection last = RecordDirection::Event;
    for (const RecordLine& line : record.lines) {
        if (line.direction == RecordDirection::Event) {
            std::string step = "EV " + line.event;
            for (const RecordField& field : line.fields)
                step += " " + field.key + "=" + field.value;
            steps.push_back(step);
        } else {
            // Built from the iterator pair, so a zero byte stays in the text instead of ending it.
            const std::string bytes(line.bytes.begin(), line.bytes.end());
            // How many lines a run of bytes is split over depends on timing, so neighbours of one
            // direction are joined: RX "ab" then RX "c" gives "RX abc". An event between them sets
            // last to Event, and the bytes after it start a new step.
            if (!steps.empty() && last == line.direction)
                steps.back() += bytes;
            else
                steps.push_back((line.direction == RecordDirection::Received ? "RX " : "TX ") + bytes);
        }
        last = line.direction;
    }
    return steps;
}

// Runs a port on a pty with a recorder listening as its observer. A test opens the port itself,
// acts on it, then calls finish() once and compares the lines read back from the file.
class PortRecordingTest : public PortOnPty {
protected:
    void SetUp() override {
        PortOnPty::SetUp();
        // The recorder runs before the port gets its observer, so even the open is reported to a
        // started record.
        recorder.start();
        port.SetObserver(&recording);
    }
    void TearDown() override {
        // The port lets go of the recording here, while it still exists: the fixture's own members
        // are destroyed before those of its base. After finish() these two calls simply run a
        // second time.
        port.Close();
        port.SetObserver(nullptr);
    }
    // Ends the record and reads it back.
    ReadRecord finish() {
        // Closing comes first, with the observer still attached, so the dropped bytes and the
        // close reach the record. Stopping then ends the file, which is read only after that.
        port.Close();
        port.SetObserver(nullptr);
        recorder.stop();
        const RecorderStatus status = recorder.status();
        ReadRecord record = readRecord(status.path);
        // EXPECT, not ASSERT, because a function that returns a value can't use the fatal form.
        EXPECT_TRUE(record.complete);
        EXPECT_TRUE(record.wellFormed) << record.firstBad;
        return record;
    }
    // Sends from the far end of the pty and waits up to five seconds until the port holds the
    // given number of unread bytes. Without the wait, a following write or purge could overtake
    // the arrival and change the order in the record.
    void receive(const std::string& bytes, std::size_t queued) {
        ASSERT_TRUE(pty.write(bytes));
        ASSERT_TRUE(port.WaitForReceived(static_cast<DWORD>(queued), 5s));
    }

    static RecorderOptions optionsIn(const TempFolder& where) {
        RecorderOptions options;
        options.folder = where.path().string();
        return options;
    }

    // The order of these three members matters: the recorder's options need the folder's path, and
    // the recording needs the recorder.
    TempFolder folder{"port"};
    SessionRecorder recorder{optionsIn(folder)};
    PortRecording recording{recorder};
};

TEST_F(PortRecordingTest, BytesAndEventsInTheOrderTheyCrossedWithTimesThatNeverGoBack) {
    openPort();
    receive("abc", 3);
    EXPECT_EQ(readFromPort(port, 3), "abc");
    ASSERT_EQ(port.Write("xy\r\n", 4), 4u);
    EXPECT_EQ(pty.readExactly(4), "xy\r\n");
    port.SetDTR();
    port.ClearRTS();
    port.SendBreak();
    // Two bytes nobody reads before a purge, three before the Close.
    receive("12", 2);
    port.PurgeReceive();
    // The length is given because the text begins with a zero byte; without it the string would be
    // empty.
    receive(std::string("\x00\xff!", 3), 3);
    const ReadRecord record = finish();

    const std::string device = serialDevicePath(kPort);
    // In a dropped event, rx is the number of bytes received ahead of the dropped ones. The purge
    // comes after "abc", so rx=3 with 2 bytes lost; the close comes after 3 + 2, so rx=5 with 3
    // bytes lost.
    const std::vector<std::string> want = {
        "EV open port=COM7 device=" + device + " rate=115200",
        "RX abc",
        "TX xy\r\n",
        "EV dtr level=1",
        "EV rts level=0",
        "EV break ms=250",
        "RX 12",
        "EV dropped why=purge rx=3 bytes=2",
        std::string("RX \x00\xff!", 6),
        "EV dropped why=close rx=5 bytes=3",
        "EV close port=COM7",
        "EV end",
    };
    EXPECT_EQ(stepsOf(record), want);
    // Goes through the raw lines, since steps carry no times. Equal stamps pass; only a step back
    // fails.
    for (std::size_t i = 1; i < record.lines.size(); ++i)
        EXPECT_GE(record.lines[i].time.sinceStartUs, record.lines[i - 1].time.sinceStartUs) << "line " << i;
}

// A line whose system refuses a break.
class BreakRefusingSys : public RecordingSerialSys {
public:
    // Fails the way a system call does, with -1 and errno; the test expects that errno as the code
    // of the exception.
    int sendBreak(int) override {
        errno = ENOTTY;
        return -1;
    }
};

class PortRecordingRefusedBreak : public PortRecordingTest {
protected:
    void SetUp() override {
        // Set before the base's set-up and before any openPort(), so the port is opened with the
        // refusing system already in place.
        port.SetSys(refusing);
        PortRecordingTest::SetUp();
    }
    BreakRefusingSys refusing;
};

TEST_F(PortRecordingRefusedBreak, ABreakTheSystemRefusesIsRaisedAndRecordedWithItsText) {
    openPort();
    const Raised raised = raisedBy([&] { port.SendBreak(); });
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.code, static_cast<DWORD>(ENOTTY));
    const ReadRecord record = finish();
    const std::vector<std::string> steps = stepsOf(record);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[1], "EV break-failed text=" + raised.text);
}

TEST_F(PortRecordingTest, AnOpenThatFailsIsRecordedWithTheSystemsText) {
    // The link must lead to the missing path before openPort() follows it.
    links.link(kPort, (folder.path() / "no-such-device").string());
    const Raised raised = raisedBy([&] { openPort(); });
    ASSERT_TRUE(raised.raised);
    const ReadRecord record = finish();
    const std::vector<std::string> steps = stepsOf(record);
    ASSERT_FALSE(steps.empty());
    // The expected text is looked up from the raised code, so the test doesn't depend on the
    // system's wording.
    char text[512];
    ASSERT_TRUE(CSerialException(raised.code).GetErrorMessage(text, sizeof text));
    EXPECT_EQ(steps.front(),
              "EV open-failed port=COM7 device=" + serialDevicePath(kPort) + " text=" + std::string(text));
}

TEST_F(PortRecordingTest, TheDeviceGoneIsRecordedAndWhatWasQueuedIsMarkedDropped) {
    openPort();
    receive("zz", 2);
    pty.closeMaster();
    // The reader may see the hang-up before or after a read takes the
    // bytes: what was not read is marked dropped.
    unsigned char buf[16];
    // Counts what the reads got before the hang-up was seen. The deadline keeps the loop from
    // running for ever if Gone never comes; the assertion after it tells the two endings apart.
    std::size_t read = 0;
    LineBatch batch;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
        batch = port.ReadBatch(buf, sizeof buf, 50ms);
        if (batch.kind == LineBatch::Kind::Bytes)
            read += batch.count;
    } while (batch.kind != LineBatch::Kind::Gone && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(batch.kind, LineBatch::Kind::Gone);
    const ReadRecord record = finish();
    std::vector<std::string> want = {"EV open port=COM7 device=" + serialDevicePath(kPort) + " rate=115200",
                                     "RX zz",
                                     "EV device-gone device=" + serialDevicePath(kPort) +
                                         " text=" + raisedBy([] { ThrowSerialException(EIO); }).text};
    // With nothing read the record says rx=0 bytes=2, with one byte read rx=1 bytes=1. With both
    // read, nothing was lost and there is no dropped line.
    if (read < 2)
        want.push_back("EV dropped why=close rx=" + std::to_string(read) +
                       " bytes=" + std::to_string(2 - read));
    want.push_back("EV close port=COM7");
    want.push_back("EV end");
    EXPECT_EQ(stepsOf(record), want);
}

TEST_F(PortRecordingTest, TheStampOfABatchIsItsArrivalNotTheMomentItIsRead) {
    // Bytes read well after they arrived keep the time they came: the
    // line for them lies before the write that followed their arrival.
    openPort();
    // Returns once all five bytes are queued, so their arrival surely precedes the write; the read
    // is left until last on purpose.
    receive("early", 5);
    ASSERT_EQ(port.Write("w", 1), 1u);
    EXPECT_EQ(readFromPort(port, 5), "early");
    const ReadRecord record = finish();
    const std::vector<std::string> steps = stepsOf(record);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[1], "RX early");
    EXPECT_EQ(steps[2], "TX w");
}

// The arguments with the program's name first, the answer expected from takeRecordOption, and the
// arguments that should remain.
struct RecordOptionCase {
    std::vector<std::string> args;
    bool record;
    std::vector<std::string> left;
};

class RecordOption : public ::testing::TestWithParam<RecordOptionCase> {};

TEST_P(RecordOption, IsTakenOutOfTheArgumentsTheRestKeptInOrder) {
    std::vector<std::string> args = GetParam().args;
    // The pointers lead into the strings of args, a writable copy of the parameter, which must
    // stay alive and unresized while argv is used.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // Ends the array with a null as main's argv does. When the option is taken out, the null has
    // to move down too: with "varnolink --no-record", argc goes from 2 to 1 and argv[1] becomes
    // null.
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    EXPECT_EQ(takeRecordOption(argc, argv.data()), GetParam().record);
    std::vector<std::string> left(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(left, GetParam().left);
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
}

// The last row shows that the option must match as a whole, not just as the beginning of a longer
// word.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RecordOption,
    ::testing::Values(
        RecordOptionCase{{"varnolink"}, true, {"varnolink"}},
        RecordOptionCase{{"varnolink", "--no-record"}, false, {"varnolink"}},
        RecordOptionCase{
            {"varnolink", "-style", "fusion", "--no-record"}, false, {"varnolink", "-style", "fusion"}},
        // The program's own name is never an option.
        RecordOptionCase{{"--no-record"}, true, {"--no-record"}},
        RecordOptionCase{{"varnolink", "--no-recording"}, true, {"varnolink", "--no-recording"}}));

} // namespace

namespace {

struct NoticeRow {
    const char* name;
    RecordNotice notice;
    std::vector<std::string> parts; // each in the text, in this order
};

class RecordNoticeText : public ::testing::TestWithParam<NoticeRow> {};

TEST_P(RecordNoticeText, NamesTheFileAndTheCount) {
    const std::string text = recordNoticeText(GetParam().notice);
    std::size_t at = 0;
    for (const std::string& part : GetParam().parts) {
        const std::size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "\"" << part << "\" in: " << text;
        // The next search begins behind this part, so parts found out of order or overlapping
        // fail.
        at = found + part.size();
    }
}

// The parts are fragments, so the wording between them may change freely. The "1024 MiB" isn't in
// the notice; the text function supplies it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordNoticeText,
    ::testing::Values(
        NoticeRow{"FileFailed",
                  {NoticeKind::FileFailed, "/state/varnolink/sessions", "Not a directory", 0},
                  {"cannot be written", "/state/varnolink/sessions", "Not a directory", "goes on"}},
        NoticeRow{"BoundReached",
                  {NoticeKind::BoundReached, "/s/r.txt", "", 4096},
                  {"1024 MiB", "/s/r.txt", "events only", "4096 bytes not recorded"}},
        NoticeRow{
            "Overflow", {NoticeKind::Overflow, "/s/r.txt", "", 77}, {"fell behind", "77 bytes", "/s/r.txt"}}),
    [](const ::testing::TestParamInfo<NoticeRow>& info) { return std::string(info.param.name); });

} // namespace

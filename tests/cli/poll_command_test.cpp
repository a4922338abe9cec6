// trelvan-cli poll against trelvan-cli sim over a pseudo-terminal, as a
// script runs it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <array>
#include <csignal>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <thread>

#include "cli_run.h"
#include "core/channel_table.h"
#include "support/soak.h"
#include "support/temp_folder.h"

namespace trelvan {
namespace {

using testing::CliBuilt;
using testing::CliPath;
using testing::CliRun;
using testing::kReplyMs;
using testing::RunCli;
using Simulator = testing::SimProcess;

// The simulator serves a resistivity (station 1), a flow meter on the Ext.
// block (2), a turbidity (3), a silent pH (4), a pH of 7.02 (5) and more pH
// meters (6 to 8). The folder's table polls station 5 and the silent 4 unless
// a test saves its own.
class PollFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CliBuilt()) GTEST_SKIP() << "trelvan-cli not built";
    ChannelTable table;
    table[0] = {1, 2, "5", "Becken", true, false};
    table[1] = {1, 2, "4", "Stumm", true, false};
    Save(table);
    dir.write("scenario.txt",
              "1 master 0  0x0002 0 0 1234 215 0 0 0\n"
              "2 ext    5  0x000A 0x3456 0x0012 1234 123 0 0x0999 0x0000\n"
              "3 master 12 0x0042 0 0 1234 -20 0 0 0\n"
              "4 master 2\n"
              "5 master pH 0 0 0 702 215 0 0 0\n6 master pH\n7 master pH\n8 master pH\n");
    sim = std::make_unique<Simulator>(folder(), QStringList{"--config", "scenario.txt", "--silent", "4"});
    if (sim->device().isEmpty()) GTEST_SKIP() << "no pseudo-terminal";
  }
  void Save(const ChannelTable& table) { ASSERT_TRUE(SaveChannelTable(table, dir.path()).ok()); }
  QString folder() const { return QString::fromStdString(dir.path().string()); }
  CliRun PollLine(const QStringList& args) {
    return RunCli(folder(), QStringList{"poll"} + args + QStringList{"--device", sim->device()});
  }

  testing::TempFolder dir;
  std::unique_ptr<Simulator> sim;
};

TEST_F(PollFolder, FourChannelsOneExtOneSilentAsJsonAndAsText) {
  ChannelTable table;
  table[0] = {1, 0, "1", "Reinwasser", true, false};  // resistivity
  table[1] = {1, 5, "2", "Zulauf", false, true};      // flow on the Ext. block
  table[2] = {1, 12, "3", "Ablauf", true, false};     // turbidity
  table[3] = {1, 2, "4", "Becken", true, false};      // pH, silent
  Save(table);
  const QString reply = QString::number(kReplyMs);
  const CliRun run = PollLine({"--json", "--passes", "2", "--interval", "0", "--reply-ms", reply});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  ASSERT_EQ(run.lines.size(), 8) << run.lines.join("\n").toStdString();
  // Each line as it always was, its time stamp ("2026-12-08T13:05:40.123+01:00") taken out.
  const QStringList expected{
      R"({"pass":1,"channel":0,"ok":true,"text":"1.234 kOhm 21.5 °C","station":1,"block":"master","type":"Wiederderstand","marker":"Reinwasser","values":{"main":{"value":1.234,"unit":"kOhm"},"temperature":{"value":21.5,"unit":"°C"}}})",
      R"({"pass":1,"channel":1,"ok":true,"text":"  12.34  m3/h    12.3  °C\r\n 999   m3  \r\n 123456   m3  ","station":2,"block":"ext","type":"Durchfluss","marker":"Zulauf","values":{"main":{"value":12.34,"unit":"m3/h"},"temperature":{"value":12.3,"unit":"°C"},"day_volume":{"value":999,"unit":"m3"},"total_volume":{"value":123456,"unit":"m3"}}})",
      R"({"pass":1,"channel":2,"ok":true,"text":" 12.34  FNU     -2.0  °C","station":3,"block":"master","type":"Trübung","marker":"Ablauf","values":{"main":{"value":12.34,"unit":"FNU"},"temperature":{"value":-2,"unit":"°C"}}})",
      R"({"pass":1,"channel":3,"ok":false,"text":"Außer Betrieb","station":4,"block":"master","type":"pH","marker":"Becken","error":"timeout","reason":"Station 4 antwortet nicht","values":{}})",
  };
  static const QRegularExpression time(R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d",)");
  for (int i = 0; i < 8; ++i) {
    QString line = run.lines[i];
    const QString pass = QStringLiteral("\"pass\":%1").arg(i / 4 + 1);
    EXPECT_EQ(line.remove(time).toStdString(), QString(expected[i % 4]).replace("\"pass\":1", pass).toStdString());
  }
  // The text of the measurement labels, with the separator asked for and the lines of a label joined.
  const CliRun text = PollLine({"--passes", "1", "--interval", "0", "--reply-ms", reply, "--decimal", ","});
  ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
  EXPECT_EQ(text.lines, (QStringList{"Kanal 0: 1,234 kOhm 21,5 °C",
                                     "Kanal 1:   12,34  m3/h    12,3  °C |  999   m3   |  123456   m3  ",
                                     "Kanal 2:  12,34  FNU     -2,0  °C", "Kanal 3: Außer Betrieb"}));
}

// Why a channel fails, in the words a script can rely on: one identifier per
// kind and the German reason, for each fault the simulator can make.
TEST_F(PollFolder, EachFailureKindHasItsIdentifierAndReasonInTheJson) {
  const struct {
    QStringList simArgs;
    std::array<const char*, 4> addresses;
    std::array<const char*, 4> errors;  // "" for a good reading
    std::array<const char*, 4> reasons; // a part of it
  } runs[] = {
      {{"--silent", "3", "--bad-crc", "5", "--exception", "6:2"},
       {"3", "3", "5", "6"},
       {"timeout", "held-back", "crc", "exception"},
       {"Station 3 antwortet nicht", "Station 3", "Prüfsumme", "Ausnahme 2 (unzulässige Datenadresse)"}},
      {{"--foreign", "7"},
       {"7", "abc", "8", "0"},
       {"station", "address", "", "address"},
       {"anderen Station", "\"abc\" nennt keine Station", "", "\"0\" nennt keine Station"}},
  };
  for (const auto& r : runs) {
    ChannelTable table;
    for (int i = 0; i < 4; ++i) table[i] = {1, 2, r.addresses[static_cast<std::size_t>(i)], "K", i != 1, i == 1};
    Save(table);
    sim = std::make_unique<Simulator>(folder(), QStringList{"--config", "scenario.txt"} + r.simArgs);
    ASSERT_FALSE(sim->device().isEmpty());
    const CliRun run = PollLine({"--json", "--frames", "--passes", "1", "--reply-ms", QString::number(kReplyMs)});
    ASSERT_EQ(run.lines.size(), 4) << run.err.toStdString();
    for (int i = 0; i < 4; ++i) {
      const QJsonObject o = QJsonDocument::fromJson(run.lines[i].toUtf8()).object();
      const std::string error = r.errors[static_cast<std::size_t>(i)];
      EXPECT_EQ(o.value("error").toString().toStdString(), error) << run.lines[i].toStdString();
      EXPECT_TRUE(o.value("reason").toString().contains(QString::fromUtf8(r.reasons[static_cast<std::size_t>(i)])))
          << run.lines[i].toStdString();
      EXPECT_EQ(o.value("exception_code").toInt(-1), error == "exception" ? 2 : -1);
    }
    // --frames: every request and reply on stderr, as the frame monitor shows them.
    EXPECT_TRUE(run.err.contains(QStringLiteral(">  St   %1  ").arg(r.addresses[0]))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("<  St   %1  ").arg(r.addresses[0]))) << run.err.toStdString();
  }
}

// 0 when any channel answered (above), 1 when there is nothing to poll or the
// line cannot be opened, 3 when passes ran and no channel ever answered.
TEST_F(PollFolder, ExitStatusTellsWhetherAnyChannelAnswered) {
  ChannelTable table;
  table[0] = {0, 2, "4", "aus", true, false};
  Save(table);
  const QStringList args{"--passes", "2", "--interval", "0", "--reply-ms", "100"};
  const CliRun nothing = PollLine(args);
  EXPECT_EQ(nothing.exitCode, 1) << "no channel enabled: nothing to poll";
  EXPECT_TRUE(nothing.err.contains("Keine Messung konfiguriert")) << nothing.err.toStdString();

  table[0].enabled = 1;
  Save(table);
  const CliRun silent = PollLine(args);
  EXPECT_EQ(silent.exitCode, 3) << "passes ran, no channel ever answered";
  EXPECT_EQ(silent.lines.size(), 2);

  const CliRun failed = RunCli(folder(), {"poll", "--passes", "1", "--device", folder() + "/no-such-device"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(failed.err.contains("no-such-device")) << failed.err.toStdString();
}

// --help and --version end with status 0; a value a subcommand cannot use is
// refused in German, naming the option, with status 2, before anything is touched.
TEST(PollCommand, HelpVersionAndBadValuesEndBeforeTheLineIsTouched) {
  if (!CliBuilt()) GTEST_SKIP() << "trelvan-cli not built";
  testing::TempFolder dir;
  const QString folder = QString::fromStdString(dir.path().string());
  const struct {
    QStringList args;
    int exit;
    const char* named; // in the output or the message
  } cases[] = {
      {{"poll", "--help"}, 0, "Rückgabewerte:"},
      {{"--version"}, 0, "trelvan-cli 2."},
      {{"poll", "--version"}, 0, "trelvan-cli 2."},
      {{"poll", "--device", ""}, 2, "--device"},     // would fall back to the configured port
      {{"poll", "--decimal", ""}, 2, "--decimal"},   // "723 pH"
      {{"poll", "--reply-ms", "99"}, 2, "--reply-ms"},
      {{"poll", "--reply-ms=10001"}, 2, "--reply-ms"},
      {{"poll", "--passes", "0"}, 2, "--passes"},
      {{"poll", "--site", "werk"}, 2, "--mqtt"},     // publishing nowhere
      {{"poll", "--mqtt=mqtt://pumpe:geheim@broker"}, 2, "Zugangsdaten"}, // readable in /proc
      {{"poll", "--mqtt", "mqtt://broker", "--keepalive=4"}, 2, "Keep-Alive"},
      {{"records", "--db", "x", "--channel=4"}, 2, "--channel"},
      {{"sim", "--silent=x"}, 2, "--silent"},
  };
  for (const auto& c : cases) {
    QStringList args = c.args;
    if (args.front() == "poll" && c.exit != 0) args.insert(1, "--passes=1");
    const CliRun run = RunCli(folder, args);
    const std::string trace = c.args.join(' ').toStdString() + "\n" + (run.out + run.err).toStdString();
    EXPECT_EQ(run.exitCode, c.exit) << trace;
    EXPECT_TRUE((run.out + run.err).contains(QString::fromUtf8(c.named))) << trace;
  }
}

// Only one program holds the line: a second one is told which has it (a
// process that merely has the device open, as the simulator does, is no
// holder). The lock also stops root, whom the terminal's own exclusive mode
// lets through.
TEST_F(PollFolder, ASecondProgramOnTheLineIsToldWhichHoldsIt) {
  const QStringList args{"--passes", "1", "--reply-ms", "100"};
  {
    const int fd = ::open(sim->device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const CliRun refused = PollLine(args);
    ::close(fd);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("belegt: ") + QString::fromLocal8Bit(program_invocation_short_name)
                                         .left(15) + QStringLiteral(" (PID %1)").arg(::getpid())))
        << refused.err.toStdString();
  }
  QProcess first;
  first.setWorkingDirectory(folder());
  first.start(CliPath(), {"poll", "--interval", "100", "--reply-ms", "100", "--device", sim->device()});
  ASSERT_TRUE(first.waitForReadyRead(5000));
  const qint64 holder = first.processId();
  const CliRun second = PollLine(args);
  first.terminate();
  first.waitForFinished(5000);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(second.err.contains(QStringLiteral("belegt: trelvan-cli (PID %1).").arg(holder)))
      << second.err.toStdString();
}

// An interrupt is the normal way to end an endless poll: the request it cuts
// short shows nothing (its instrument may well be working), the line is
// closed and the status is 0.
TEST_F(PollFolder, AnInterruptDuringAReplyWaitPrintsNothingForThatRequest) {
  for (const int signal : {SIGINT, SIGTERM}) {
    QProcess poll;
    poll.setWorkingDirectory(folder());
    poll.start(CliPath(), {"poll", "--json", "--interval", "0", "--reply-ms", "2000", "--device", sim->device()});
    ASSERT_TRUE(poll.waitForStarted(5000));
    // Channel 0 answers; channel 1's silent station keeps the poller waiting.
    while (!poll.canReadLine() && poll.waitForReadyRead(5000)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(poll.processId()), signal);
    ASSERT_TRUE(poll.waitForFinished(5000));
    EXPECT_LT(clock.elapsed(), 1000) << "the wait ends at once";
    EXPECT_EQ(poll.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(poll.exitCode(), 0);
    const QString out = QString::fromUtf8(poll.readAllStandardOutput());
    EXPECT_EQ(out.count('\n'), 1) << out.toStdString();
    EXPECT_FALSE(out.contains("\"channel\":1")) << out.toStdString();
  }
}

// With SIGPIPE ignored a closed pipe fails every write; the poller must not
// poll on for nobody.
TEST_F(PollFolder, AFailedWriteToTheOutputEndsThePollWithStatusOne) {
  QProcess shell;
  shell.setWorkingDirectory(folder());
  shell.start("bash", {"-c", "trap '' PIPE; \"$0\" poll --json --interval 0 --reply-ms 100 --device \"$1\" | head -n 1 "
                             ">/dev/null; echo \"status ${PIPESTATUS[0]}\"",
                       CliPath(), sim->device()});
  ASSERT_TRUE(shell.waitForFinished(20000)) << "the poller polls on";
  EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).trimmed().toStdString(), "status 1");
  EXPECT_TRUE(shell.readAllStandardError().contains("Ausgabe"));
}

} // namespace
} // namespace trelvan

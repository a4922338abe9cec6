// The MQTT options: broker addresses, site names, where the log-in comes from,
// and the command line and "trelvan.ini" giving the same options.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "publish/mqtt_options.h"
#include "publish/mqtt_settings.h"
#include "support/temp_folder.h"

namespace trelvan {
namespace {

using testing::TempFolder;

TEST(MqttOptions, BrokerUrlsAndSiteNamesAreTakenOrRefusedWithAReason) {
  const std::pair<const char*, BrokerAddress> parsed[] = {
      {"mqtt://broker", {false, "broker", 1883}}, {"MQTTS://broker.example:9993/", {true, "broker.example", 9993}},
      {"mqtts://10.0.0.5", {true, "10.0.0.5", 8883}}, {" mqtt://[::1]:1884 ", {false, "::1", 1884}}};
  for (const auto& [url, address] : parsed) EXPECT_EQ(ParseBrokerUrl(url).address, address) << url;
  // Refused, each with a part of its message. A password in the address is
  // refused and not repeated in the message.
  const std::pair<const char*, std::vector<const char*>> refused[] = {
      {"keine Broker-Adresse", {""}}, {"beginnt nicht mit", {"broker:1883"}}, {"keinen Rechner", {"mqtt://"}},
      {"1 bis 65535", {"mqtt://broker:0", "mqtt://broker:65536", "mqtt://broker:", "mqtt://broker:+80"}},
      {"nichts weiter", {"mqtt://broker/station", "mqtt://broker?x=1"}}, {"eckige Klammern", {"mqtt://::1:1883"}},
      {"Klammer", {"mqtt://[::1"}}, {"unzulässige Zeichen", {"mqtt://bro ker"}},
      {"TRELVAN_MQTT_PASSWORD", {"mqtt://pumpe:Geheim42@broker"}}};
  for (const auto& [part, urls] : refused)
    for (const char* url : urls) {
      const BrokerAddressResult r = ParseBrokerUrl(url);
      EXPECT_FALSE(r.address) << url;
      EXPECT_NE(r.problem.find(part), std::string::npos) << url << ": " << r.problem;
      EXPECT_EQ(r.problem.find("Geheim42"), std::string::npos) << r.problem;
    }
  EXPECT_EQ(BrokerUrl({false, "::1", 1884}), "mqtt://[::1]:1884");

  // A site name is one topic level.
  for (const char* good : {"Klärwerk-Nord", "werk.2", "Werk 2", "x"}) EXPECT_EQ(SiteNameProblem(good), "") << good;
  for (const char* bad : {"", "werk/2", "werk+", "#", "$SYS", " werk", "werk ", "werk\t2", "we\x01rk", "\xff"})
    EXPECT_NE(SiteNameProblem(bad), "") << bad;
}

TEST(MqttOptions, LogInComesFromAPrivateFileOrTheEnvironment) {
  TempFolder folder;
  struct Case {
    const char* name;
    const char* fileBytes;  // nullptr: no file named
    mode_t mode;            // 0: the file named is not there
    std::map<std::string, std::string> environment;
    std::optional<MqttCredentials> expected;
    const char* problemPart = "";
  };
  const Case cases[] = {
      {"two lines, CR LF", "pumpe\r\nGe heim \r\n", 0600, {}, MqttCredentials{"pumpe", "Ge heim "}},
      {"user only", "pumpe", 0640, {}, MqttCredentials{"pumpe", ""}},
      {"the file wins over the environment", "datei\nx\n", 0600, {{"TRELVAN_MQTT_USER", "umgebung"}},
       MqttCredentials{"datei", "x"}},
      {"readable by everyone", "pumpe\ngeheim\n", 0644, {}, std::nullopt, "für alle Benutzer lesbar"},
      {"no user name", "\ngeheim\n", 0600, {}, std::nullopt, "keinen Benutzernamen"},
      {"file not there", "", 0, {{"TRELVAN_MQTT_USER", "pumpe"}}, std::nullopt, "nicht vorhanden"},
      {"environment", nullptr, 0, {{"TRELVAN_MQTT_USER", "pumpe"}, {"TRELVAN_MQTT_PASSWORD", "geheim"}},
       MqttCredentials{"pumpe", "geheim"}},
      {"no log-in at all", nullptr, 0, {}, std::nullopt},
      {"password without user", nullptr, 0, {{"TRELVAN_MQTT_PASSWORD", "geheim"}}, std::nullopt,
       "TRELVAN_MQTT_USER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MqttOptions options{.url = "mqtt://broker", .site = "werk", .caFile = "",
                              .credentialsFile = c.fileBytes ? (folder / "zugang").string() : ""};
    std::filesystem::remove(folder / "zugang");
    if (c.mode) {
      folder.write("zugang", c.fileBytes);
      chmod((folder / "zugang").c_str(), c.mode);
    }
    const auto environment = [&](const char* name) {
      return c.environment.contains(name) ? std::optional(c.environment.at(name)) : std::nullopt;
    };
    const MqttConfigResult r = ResolveMqttConfig(options, environment);
    if (*c.problemPart) {
      ASSERT_EQ(r.problems.size(), 1u);
      EXPECT_NE(r.problems[0].find(c.problemPart), std::string::npos) << r.problems[0];
      EXPECT_FALSE(r.config);
    } else {
      ASSERT_TRUE(r.config) << r.problems.front();
      EXPECT_EQ(r.config->credentials, c.expected);
    }
  }
}

TEST(MqttOptions, CommandLineAndSettingsFileGiveTheSameOptions) {
  const QStringList args{"--json", "--mqtt", "mqtts://broker:8884", "--site", "Werk Süd", "--keepalive", "12",
                         "--ha-discovery", "--mqtt-ca", "/etc/ca.pem", "--mqtt-credentials", "/etc/zugang"};
  MqttOptions fromArgs;
  QStringList others;
  for (int i = 0; i < args.size(); ++i) {
    QString problem;
    if (!TakeMqttOption(args, i, fromArgs, problem)) others << args[i];
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  }
  EXPECT_EQ(others, QStringList{"--json"});
  EXPECT_EQ(fromArgs, (MqttOptions{true, "mqtts://broker:8884", "Werk Süd", 12, true, "/etc/ca.pem", "/etc/zugang"}));

  // The other groups of the file survive a save.
  TempFolder folder;
  folder.write("trelvan.ini", "[Ports]\nCom1=/dev/serial/by-id/usb-x\n");
  ASSERT_FALSE(SaveMqttSettings(folder.path(), fromArgs));
  const MqttSettingsResult loaded = LoadMqttSettings(folder.path());
  EXPECT_EQ(loaded.options, fromArgs);
  EXPECT_TRUE(loaded.problems.empty());
  EXPECT_NE(folder.read("trelvan.ini").find("Com1=/dev/serial/by-id/usb-x"), std::string::npos);

  // A value that is no number or no yes/no is told and the default kept.
  folder.write("trelvan.ini", "[MQTT]\nEnabled=ja\nKeepalive=lang\nUrl=mqtt://b\n");
  const MqttSettingsResult odd = LoadMqttSettings(folder.path());
  EXPECT_EQ(odd.problems.size(), 2u);
  EXPECT_FALSE(odd.options.enabled);
  EXPECT_EQ(odd.options.keepaliveS, kDefaultKeepaliveS);
}

} // namespace
} // namespace trelvan

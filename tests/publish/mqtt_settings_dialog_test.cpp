// The MQTT settings dialog: off by default, bad values told in German and not
// saved, good ones saved to "trelvan.ini".

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "publish/mqtt_settings.h"
#include "support/scripted_prompter.h"
#include "support/temp_folder.h"
#include "ui/mqtt_settings_dialog.h"
#include "ui/widget_helpers.h"

namespace trelvan {
namespace {

using testing::Control;
using testing::ScriptedPrompter;
using testing::TempFolder;

TEST(MqttSettingsDialog, OffByDefaultRefusesBadValuesAndSavesGoodOnes) {
  TempFolder folder;
  ScriptedPrompter prompter;
  MqttSettingsDialog dialog(folder.path(), prompter);
  auto* enabled = Control<QCheckBox>(dialog, "Aktiv");
  auto* url = Control<QLineEdit>(dialog, "Url");
  auto* ok = Control<QPushButton>(dialog, "OK");
  ASSERT_TRUE(enabled && url && ok);
  EXPECT_FALSE(url->isEnabled()) << "off until switched on";
  dialog.show();
  QTest::keyClick(enabled, Qt::Key_Space);
  EXPECT_TRUE(url->isEnabled());
  Control<QLineEdit>(dialog, "Standort")->setText("Werk Nord");

  // A password in the address is told, and nothing is saved.
  url->setText("mqtt://pumpe:geheim@broker");
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_NE(prompter.messages[0].text.find("Zugangsdaten"), std::string::npos) << prompter.messages[0].text;
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(LoadMqttSettings(folder.path()).options.enabled);

  url->setText(" mqtt://broker:1884 ");
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(prompter.messages.size(), 1u);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(LoadMqttSettings(folder.path()).options, dialog.options());
  EXPECT_EQ(dialog.options(), (MqttOptions{.enabled = true, .url = "mqtt://broker:1884", .site = "Werk Nord",
                                           .caFile = "", .credentialsFile = ""}));
}

} // namespace
} // namespace trelvan

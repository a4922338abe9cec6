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
  EXPECT_FALSE(enabled->isChecked());
  EXPECT_FALSE(url->isEnabled());

  struct Case {
    const char* url;
    const char* site;
    const char* toldPart; // nullptr: saved
  };
  const Case cases[] = {
      {"mqtt://pumpe:geheim@broker", "", "Zugangsdaten"},
      {" mqtt://broker:1884 ", "Werk Nord", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    prompter.messages.clear();
    dialog.show();
    if (!enabled->isChecked()) QTest::keyClick(enabled, Qt::Key_Space);
    EXPECT_TRUE(url->isEnabled());
    url->setText(c.url);
    Control<QLineEdit>(dialog, "Standort")->setText(c.site);
    QTest::mouseClick(ok, Qt::LeftButton);
    const MqttOptions stored = LoadMqttSettings(folder.path()).options;
    if (c.toldPart) {
      ASSERT_EQ(prompter.messages.size(), 1u);
      EXPECT_NE(prompter.messages[0].text.find(c.toldPart), std::string::npos) << prompter.messages[0].text;
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_FALSE(stored.enabled);
    } else {
      EXPECT_TRUE(prompter.messages.empty());
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(stored, dialog.options());
      EXPECT_EQ(stored.url, "mqtt://broker:1884");
      EXPECT_EQ(stored.site, "Werk Nord");
      EXPECT_TRUE(stored.enabled);
    }
  }
}

} // namespace
} // namespace trelvan

// In English the program leaves Qt's own texts English: its German
// translations are not installed.
#include <gtest/gtest.h>
#include <QDialogButtonBox>
#include <QPushButton>

namespace {

TEST(EnglishSetUp, QtsStandardButtonsSpeakEnglish)
{
    const struct {
        QDialogButtonBox::StandardButton button;
        const char *text;
    } cases[] = {
        {QDialogButtonBox::Cancel, "Cancel"},
        {QDialogButtonBox::Open, "Open"},
        {QDialogButtonBox::Yes, "Yes"},
        {QDialogButtonBox::Close, "Close"},
    };
    for (const auto &c : cases) {
        QDialogButtonBox box(c.button);
        const QPushButton *b = box.button(c.button);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text().remove(QLatin1Char('&')).toStdString(), c.text);
    }
}

}  // namespace

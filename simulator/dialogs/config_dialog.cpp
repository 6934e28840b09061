// The configuration dialog of the simulated library.
//
// It edits the file the caller names and hands what it saves to the
// connected machine, inside the process or behind a link; a file that is
// not there opens with the connected machine's configuration (without a
// connection: the defaults).
//
// One tab for the general section (queue, spindle) and one per axis. Every
// field is checked as it is typed; the message stands beside the field and
// "Speichern" stays disabled while any field is wrong. Values are shown in
// the units of the file (um, mm/min, mm/s^2, ms) so that nothing is rounded.
#include "config_dialog.h"

#include "k418.h"
#include "sim_internal.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

namespace k418sim {
namespace {

// The user's locale for showing and reading numbers, without digit grouping
// (a grouped "1.000" would be ambiguous in a field that also takes "1.5").
QLocale ShownLocale()
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return loc;
}

QLocale PlainLocale()
{
    QLocale loc = QLocale::c();
    loc.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return loc;
}

QString FormatNumber(double v, bool integer)
{
    const QLocale loc = ShownLocale();
    // Whole numbers without an exponent (10000000, not 1E+07).
    if (integer || (v == std::trunc(v) && std::fabs(v) < 1e15))
        return loc.toString(static_cast<qlonglong>(std::llround(v)));
    return loc.toString(v, 'g', QLocale::FloatingPointShortest);
}

// Numbers of the shared check messages ("Erlaubt: 0,001 bis 10000000").
std::string ShownNumber(double v, bool integer)
{
    return FormatNumber(v, integer).toStdString();
}

// A text of the configuration code in the language shown: its templates
// come from the catalogue under the context the configuration code marks
// them with.
QString Shown(const ConfigText &text)
{
    return QString::fromStdString(text.Text(
        [](const char *german) { return QCoreApplication::translate("SimConfig", german).toStdString(); }));
}

QString Shown(const char *german)
{
    return QCoreApplication::translate("SimConfig", german);
}

// Reads a typed number in the user's notation or with a decimal point.
bool ParseNumber(const QString &text, bool integer, double &out)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (integer) {
        qlonglong v = ShownLocale().toLongLong(t, &ok);
        if (!ok)
            v = PlainLocale().toLongLong(t, &ok);
        out = static_cast<double>(v);
        return ok;
    }
    double v = ShownLocale().toDouble(t, &ok);
    if (!ok)
        v = PlainLocale().toDouble(t, &ok);
    out = v;
    return ok && std::isfinite(v);
}

}  // namespace

ConfigDialog::ConfigDialog(int32_t handle, const std::string &path, QWidget *parent)
    : QDialog(parent), handle_(handle), path_(path)
{
    setObjectName(QStringLiteral("K418ConfigDialog"));
    setWindowTitle(tr("K418 Konfiguration"));
    auto *top = new QVBoxLayout(this);

    auto *file = new QLabel(
        tr("Konfigurationsdatei: %1").arg(path_.empty() ? tr("(keine)") : QFile::decodeName(path_.c_str())),
        this);
    file->setObjectName(QStringLiteral("lblFile"));
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(file);
    fileState_ = new QLabel(this);
    fileState_->setObjectName(QStringLiteral("lblFileState"));
    fileState_->setWordWrap(true);
    top->addWidget(fileState_);
    connection_ = new QLabel(this);
    connection_->setObjectName(QStringLiteral("lblConnection"));
    top->addWidget(connection_);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabConfig"));
    top->addWidget(tabs_, 1);
    BuildGeneralTab();
    for (int i = 0; i < 8; ++i)
        BuildAxisTab(i);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("lblSummary"));
    top->addWidget(summary_);
    saveError_ = new QLabel(this);
    saveError_->setObjectName(QStringLiteral("lblSaveError"));
    saveError_->setWordWrap(true);
    saveError_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    top->addWidget(saveError_);

    auto *buttons = new QHBoxLayout;
    auto *defaults = new QPushButton(tr("Standard&werte"), this);
    defaults->setObjectName(QStringLiteral("btnDefaults"));
    save_ = new QPushButton(tr("&Speichern"), this);
    save_->setObjectName(QStringLiteral("btnSave"));
    save_->setDefault(true);
    auto *cancel = new QPushButton(tr("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Only "Speichern", the dialog's OK, is a default button; the others
    // never become one, not even while they have the focus.
    defaults->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(cancel);
    top->addLayout(buttons);

    connect(defaults, &QPushButton::clicked, this, [this] {
        Show(MachineConfig());
        fileState_->setText(tr("Standardwerte eingetragen (noch nicht gespeichert)."));
    });
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The file as it is now; a missing file opens with the defaults.
    MachineConfig cfg;
    ConfigText problem;
    const int32_t r = ReadConfigFile(path_.c_str(), cfg, problem);
    MachineView machine;
    if (r == K418_ERR_CONFIG_FILE && ViewMachine(handle_, machine)) {
        // The connected machine's configuration, wherever the machine runs.
        cfg = machine.config;
        fileState_->setText(tr(
            "Die Datei ist nicht vorhanden: die Konfiguration der verbundenen Steuerung ist eingetragen."));
    } else if (r == K418_ERR_CONFIG_FILE) {
        cfg = MachineConfig();
        fileState_->setText(tr("Die Datei ist nicht vorhanden: die Standardwerte sind eingetragen."));
    } else if (r == K418_ERR_CONFIG_SYNTAX) {
        fileState_->setText(tr("Die Datei ist fehlerhaft (%1): unlesbare Einträge zeigen die "
                               "Standardwerte, Widersprüche zwischen Einträgen sind markiert.")
                                .arg(Shown(problem)));
    }
    fileState_->setVisible(!fileState_->text().isEmpty());
    if (HandleIsOpen(handle_)) {
        connection_->setText(
            tr("Beim Speichern erhält auch die verbundene Steuerung die neue Konfiguration."));
    } else {
        connection_->setText(tr("Keine Verbindung zur Steuerung: die Konfiguration wird nur gespeichert."));
    }
    Show(cfg);
    resize(620, 560);
}

void ConfigDialog::keyPressEvent(QKeyEvent *e)
{
    auto *button = qobject_cast<QPushButton *>(focusWidget());
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && button != nullptr && button != save_) {
        if (button->isEnabled())
            button->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void ConfigDialog::AddField(QWidget *page, QGridLayout *grid, int row, int axis, const ConfigKey &key)
{
    const QString suffix = axis < 0 ? QString() : QString::number(axis);
    Field f;
    f.axis = axis;
    f.key = &key;
    auto *label = new QLabel(Shown(key.label), page);
    f.edit = new QLineEdit(page);
    f.edit->setObjectName(QStringLiteral("edt") + QLatin1String(key.name) + suffix);
    label->setBuddy(f.edit);
    if (key.kind == KeyKind::Letter)
        f.edit->setMaxLength(3);
    auto *unit = new QLabel(Shown(key.unit), page);
    f.error = new QLabel(page);
    f.error->setObjectName(QStringLiteral("lblError") + QLatin1String(key.name) + suffix);
    f.error->setStyleSheet(QStringLiteral("color: #b00000;"));
    // A long error text wraps in the room beside the field instead of taking
    // it from the field, which keeps the width it asks for.
    f.error->setWordWrap(true);
    f.edit->setMinimumWidth(f.edit->sizeHint().width());
    grid->addWidget(label, row, 0);
    grid->addWidget(f.edit, row, 1);
    grid->addWidget(unit, row, 2);
    grid->addWidget(f.error, row, 3);
    connect(f.edit, &QLineEdit::textChanged, this, [this] {
        if (!loading_)
            Validate();
    });
    fields_.push_back(f);
}

void ConfigDialog::BuildGeneralTab()
{
    auto *page = new QWidget(tabs_);
    auto *grid = new QGridLayout(page);
    int row = 0;
    for (const ConfigKey &key : ConfigKeys())
        if (!key.PerAxis() && key.toField == nullptr)
            AddField(page, grid, row++, -1, key);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(row, 1);
    tabs_->addTab(page, tr("Allgemein"));
}

void ConfigDialog::BuildAxisTab(int axis)
{
    auto *page = new QWidget(tabs_);
    auto *grid = new QGridLayout(page);
    int row = 0;
    for (const ConfigKey &key : ConfigKeys()) {
        if (!key.PerAxis() || key.toField != nullptr)
            continue;  // Kv is read from files only; the dialog shows FETime
        if (key.kind == KeyKind::Direction) {
            auto *label = new QLabel(Shown(key.label), page);
            auto *combo = new QComboBox(page);
            combo->setObjectName(QStringLiteral("cb%1%2").arg(QLatin1String(key.name)).arg(axis));
            combo->addItem(tr("negativ (-1)"), -1);
            combo->addItem(tr("positiv (+1)"), 1);
            label->setBuddy(combo);
            grid->addWidget(label, row, 0);
            grid->addWidget(combo, row, 1);
            refDir_[axis] = combo;
            ++row;
            continue;
        }
        AddField(page, grid, row++, axis, key);
    }
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(row, 1);
    tabs_->addTab(page, tr("Achse %1").arg(axis));
}

void ConfigDialog::Show(const MachineConfig &cfg)
{
    loading_ = true;
    for (Field &f : fields_) {
        const double v = GetConfigValue(*f.key, cfg, f.axis);
        f.edit->setText(f.key->kind == KeyKind::Letter ? QString(QChar::fromLatin1(static_cast<char>(v)))
                                                       : FormatNumber(v, f.key->Integral()));
    }
    for (int i = 0; i < 8; ++i)
        refDir_[i]->setCurrentIndex(cfg.axis[i].refDir > 0 ? 1 : 0);
    loading_ = false;
    Validate();
}

ValueProblem ConfigDialog::Typed(const Field &f, double &value) const
{
    const QString t = f.edit->text().trimmed();
    if (t.isEmpty())
        return ValueProblem::Empty;
    ValueProblem p = ValueProblem::None;
    if (f.key->kind == KeyKind::Letter) {
        p = ParseConfigValue(*f.key, t.toStdString(), value);
    } else if (!ParseNumber(t, f.key->Integral(), value)) {
        p = f.key->Integral() ? ValueProblem::NotInteger : ValueProblem::NotNumber;
    }
    return p != ValueProblem::None ? p : CheckConfigValue(*f.key, value);
}

bool ConfigDialog::Collect(MachineConfig &cfg) const
{
    bool all = true;
    for (const Field &f : fields_) {
        double v = 0;
        if (Typed(f, v) == ValueProblem::None) {
            SetConfigValue(*f.key, cfg, f.axis, v);
        } else {
            all = false;
        }
    }
    for (int i = 0; i < 8; ++i)
        cfg.axis[i].refDir = refDir_[i]->currentData().toInt() > 0 ? 1 : -1;
    return all;
}

void ConfigDialog::Validate()
{
    std::vector<QString> message(fields_.size());
    // Each field alone.
    for (size_t n = 0; n < fields_.size(); ++n) {
        double v = 0;
        message[n] = Shown(ValueProblemMessage(*fields_[n].key, Typed(fields_[n], v), ShownNumber));
    }
    // Rules between fields, checked where both fields are valid alone.
    MachineConfig cfg;
    Collect(cfg);
    auto index = [&](int axis, const ConfigKey *key) -> size_t {
        for (size_t n = 0; n < fields_.size(); ++n)
            if (fields_[n].axis == (key->PerAxis() ? axis : -1) && fields_[n].key == key)
                return n;
        return fields_.size();
    };
    auto usable = [&](int axis, const ConfigKey &key) {
        const size_t n = index(axis, &key);
        return n == fields_.size() || message[n].isEmpty();
    };
    for (const ConfigIssue &issue : CrossCheckConfig(cfg, usable)) {
        const size_t n = index(issue.axis, issue.key);
        if (n < fields_.size() && message[n].isEmpty())
            message[n] = Shown(issue.message);
    }
    invalid_ = 0;
    bool tabBad[9] = {};
    for (size_t n = 0; n < fields_.size(); ++n) {
        fields_[n].error->setText(message[n]);
        fields_[n].edit->setStyleSheet(message[n].isEmpty() ? QString()
                                                            : QStringLiteral("background: #ffe0e0;"));
        if (!message[n].isEmpty()) {
            ++invalid_;
            tabBad[fields_[n].axis + 1] = true;
        }
    }
    for (int t = 0; t < 9; ++t) {
        tabs_->tabBar()->setTabTextColor(
            t, tabBad[t] ? QColor(0xb0, 0, 0) : palette().color(QPalette::WindowText));
        const QString name =
            t == 0 ? tr("Allgemein")
                   : tr("Achse %1 (%2)").arg(t - 1).arg(QChar::fromLatin1(cfg.axis[t - 1].letter));
        tabs_->setTabText(t, tabBad[t] ? name + QStringLiteral(" !") : name);
    }
    summary_->setText(
        invalid_ == 0   ? QString()
        : invalid_ == 1 ? tr("1 Feld ist fehlerhaft: Speichern erst nach der Korrektur.")
                        : tr("%1 Felder sind fehlerhaft: Speichern erst nach der Korrektur.").arg(invalid_));
    save_->setEnabled(invalid_ == 0);
}

void ConfigDialog::Save()
{
    Validate();
    if (invalid_ != 0)
        return;
    MachineConfig cfg;
    Collect(cfg);
    ConfigText problem;
    if (!WriteConfigFile(path_.c_str(), cfg, problem)) {
        // The dialog stays open with every value, so nothing typed is lost.
        saveError_->setText(tr("Die Datei \u201E%1\u201C kann nicht geschrieben werden: %2. "
                               "Die Werte bleiben im Dialog erhalten.")
                                .arg(QFile::decodeName(path_.c_str()), Shown(problem)));
        return;
    }
    saveError_->clear();
    ApplyMachineConfig(handle_, cfg);  // K418_ERR_HANDLE without a connection: nothing to hand over
    accept();
}

int32_t RunConfigDialog(int32_t handle, const char *path)
{
    const std::string file = path ? std::string(path, strnlen(path, 4096)) : std::string();
    ConfigDialog dlg(handle, file);
    dlg.exec();
    return K418_OK;
}

}  // namespace k418sim

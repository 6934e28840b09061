// The configuration dialog of the simulated library.
//
// One tab for the general section (queue, spindle) and one per axis. Every
// field is checked as it is typed; the message stands beside the field and
// "Speichern" stays disabled while any field is wrong. Values are shown in
// the units of the file (um, mm/min, mm/s^2, ms) so that nothing is rounded.
#include "dialogs_config.h"

#include "k418.h"
#include "sim_internal.h"

#include <QComboBox>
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

// One row of a settings table. The name is the file's key and also builds the object names of the
// field and its error label; lo and hi are inclusive bounds checked by Collect and Validate.
struct KeyDef {
    const char *name;  // key of the file, part of the object names
    const char *label;
    const char *unit;
    int kind;  // 0 integer, 1 real, 2 letter, 3 direction (combo box)
    double lo, hi;
};

// Bounds of ±2e9 for the um fields stay inside the int32_t range, so the llround cast in
// SetAxisValue cannot overflow for a value that passed the check.
constexpr double kLim = 2000000000.0;

// The row order must match keys 0, 1 and 2 of GetGeneralValue and SetGeneralValue, where any key
// beyond 1 means the spindle acceleration.
const KeyDef kGeneralKeys[] = {
    {"QueueDepth", "Tiefe des Interpolationspuffers", "Sätze", 0, 1, 100000},
    {"SpindleMaxSpeed", "Höchstdrehzahl der Spindel", "U/min", 0, 1, 1000000},
    {"SpindleAccel", "Hochlauf der Spindel", "U/min je s", 1, 0.001, 1e9},
};

// These values index kAxisKeys and, in BuildAxisTab, the grid row of each axis setting, so the
// enum and the table must keep one order.
enum AxisKey {
    kLetter,
    kLimitMin,
    kLimitMax,
    kMaxFeed,
    kAccel,
    kRefPos,
    kRefDir,
    kRefFeed,
    kRefSwitchDist,
    kModulo,
    kFEMax,
    kFEFatal,
    kFETime,
    kAxisKeyCount
};

const KeyDef kAxisKeys[kAxisKeyCount] = {
    {"Letter", "Achsbuchstabe", "", 2, 0, 0},
    {"LimitMin", "Untere Verfahrgrenze", "µm", 0, -kLim, kLim},
    {"LimitMax", "Obere Verfahrgrenze", "µm", 0, -kLim, kLim},
    {"MaxFeed", "Höchstvorschub", "mm/min", 1, 0.001, 1e7},
    {"Accel", "Beschleunigung", "mm/s²", 1, 0.001, 1e7},
    {"RefPos", "Referenzposition", "µm", 0, -kLim, kLim},
    {"RefDir", "Richtung der Referenzfahrt", "", 3, -1, 1},
    {"RefFeed", "Vorschub der Referenzfahrt", "mm/min", 1, 0.001, 1e7},
    {"RefSwitchDist", "Weg bis zum Referenzschalter", "µm", 0, 0, kLim},
    {"Modulo", "Modulo-Länge (0 = Linearachse)", "µm", 0, 0, kLim},
    {"FEMax", "Schleppfehler-Warngrenze", "µm", 0, 1, kLim},
    {"FEFatal", "Schleppfehler-Abschaltgrenze", "µm", 0, 1, kLim},
    {"FETime", "Schleppfehler-Zeitkonstante", "ms", 1, 0, 10000},
};

// Returns the value of a numeric axis field. The letter is read directly in Show, so kLetter and
// unknown keys give 0.
double GetAxisValue(const AxisConfig &a, int key)
{
    switch (key) {
        case kLimitMin:
            return a.limitMin;
        case kLimitMax:
            return a.limitMax;
        case kMaxFeed:
            return a.maxFeed;
        case kAccel:
            return a.accel;
        case kRefPos:
            return a.refPos;
        case kRefDir:
            return a.refDir;
        case kRefFeed:
            return a.refFeed;
        case kRefSwitchDist:
            return a.refSwitchDist;
        case kModulo:
            return a.modulo;
        case kFEMax:
            return a.feMax;
        case kFEFatal:
            return a.feFatal;
        case kFETime:
            return a.feTime;
        default:
            return 0;
    }
}

void SetAxisValue(AxisConfig &a, int key, double v)
{
    // Integer settings are rounded to the nearest whole number, half away from zero (2.5 becomes
    // 3, -2.5 becomes -3); the real settings keep v unchanged.
    const auto i = static_cast<int32_t>(std::llround(v));
    switch (key) {
        case kLimitMin:
            a.limitMin = i;
            break;
        case kLimitMax:
            a.limitMax = i;
            break;
        case kMaxFeed:
            a.maxFeed = v;
            break;
        case kAccel:
            a.accel = v;
            break;
        case kRefPos:
            a.refPos = i;
            break;
        case kRefDir:
            a.refDir = i;
            break;
        case kRefFeed:
            a.refFeed = v;
            break;
        case kRefSwitchDist:
            a.refSwitchDist = i;
            break;
        case kModulo:
            a.modulo = i;
            break;
        case kFEMax:
            a.feMax = i;
            break;
        case kFEFatal:
            a.feFatal = i;
            break;
        case kFETime:
            a.feTime = v;
            break;
        default:
            break;
    }
}

double GetGeneralValue(const MachineConfig &c, int key)
{
    switch (key) {
        case 0:
            return c.queueDepth;
        case 1:
            return c.spindleMaxSpeed;
        default:
            return c.spindleAccel;
    }
}

void SetGeneralValue(MachineConfig &c, int key, double v)
{
    switch (key) {
        case 0:
            c.queueDepth = static_cast<int32_t>(std::llround(v));
            break;
        case 1:
            c.spindleMaxSpeed = static_cast<int32_t>(std::llround(v));
            break;
        default:
            c.spindleAccel = v;
            break;
    }
}

// The user's locale for showing and reading numbers, without digit grouping
// (a grouped "1.000" would be ambiguous in a field that also takes "1.5").
QLocale ShownLocale()
{
    QLocale loc;
    // The reject option makes parsing fail on a grouped number instead of silently dropping the
    // separator.
    loc.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return loc;
}

// The C locale with the same options, tried after the user's locale so that a decimal point is
// read even where the user's locale uses a comma.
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
    // Fractions get the shortest text that reads back as the same double, in the user's notation.
    return loc.toString(v, 'g', QLocale::FloatingPointShortest);
}

// Reads a typed number in the user's notation or with a decimal point.
bool ParseNumber(const QString &text, bool integer, double &out)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (integer) {
        // The user's notation is tried first and the C notation second. So in a locale with a
        // decimal comma a real field takes both 1,5 and 1.5, while an integer field rejects either
        // as not whole.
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
    // A real value must also be finite, so a parsed infinity or NaN counts as unreadable.
    return ok && std::isfinite(v);
}

}  // namespace

// Builds the labels, one general tab, eight axis tabs, the summary and the buttons, then loads the
// file and shows it. The tabs must exist before Show and Validate touch their fields.
ConfigDialog::ConfigDialog(int32_t handle, const std::string &path, QWidget *parent)
    : QDialog(parent), handle_(handle), path_(path)
{
    setObjectName(QStringLiteral("K418ConfigDialog"));
    setWindowTitle(QStringLiteral("K418 Konfiguration"));
    auto *top = new QVBoxLayout(this);

    auto *file =
        new QLabel(QStringLiteral("Konfigurationsdatei: %1")
                       .arg(path_.empty() ? QStringLiteral("(keine)") : QFile::decodeName(path_.c_str())),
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
    auto *defaults = new QPushButton(QStringLiteral("Standard&werte"), this);
    defaults->setObjectName(QStringLiteral("btnDefaults"));
    save_ = new QPushButton(QStringLiteral("&Speichern"), this);
    save_->setObjectName(QStringLiteral("btnSave"));
    // Speichern is the default button, so Enter in a field presses it while it is enabled;
    // keyPressEvent sends Enter on any other focused button to that button instead.
    save_->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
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

    // Fills every field with the built-in defaults and revalidates through Show; nothing is
    // written until Speichern is pressed.
    connect(defaults, &QPushButton::clicked, this, [this] {
        Show(MachineConfig());
        fileState_->setText(QStringLiteral("Standardwerte eingetragen (noch nicht gespeichert)."));
    });
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The file as it is now; a missing file opens with the defaults.
    MachineConfig cfg;
    std::string problem;
    // A missing file resets cfg to the defaults with a note. A syntax error keeps cfg as
    // ReadConfigFile left it and names the problem. Any other result adds no note, and the state
    // label stays hidden while its text is empty.
    const int32_t r = ReadConfigFile(path_.c_str(), cfg, problem);
    if (r == K418_ERR_CONFIG_FILE) {
        cfg = MachineConfig();
        fileState_->setText(
            QStringLiteral("Die Datei ist nicht vorhanden: die Standardwerte sind eingetragen."));
    } else if (r == K418_ERR_CONFIG_SYNTAX) {
        fileState_->setText(
            QStringLiteral("Die Datei ist fehlerhaft (%1): fehlerhafte Einträge zeigen die Standardwerte.")
                .arg(QString::fromUtf8(problem.c_str())));
    }
    fileState_->setVisible(!fileState_->text().isEmpty());
    // The note tells whether saving also hands the configuration to a connected machine; Save
    // attempts that hand-over in either case.
    if (HandleIsOpen(handle_)) {
        connection_->setText(
            QStringLiteral("Beim Speichern erhält auch die verbundene Steuerung die neue Konfiguration."));
    } else {
        connection_->setText(
            QStringLiteral("Keine Verbindung zur Steuerung: die Konfiguration wird nur gespeichert."));
    }
    Show(cfg);
    resize(620, 560);
}

// Enter on a focused button other than Speichern clicks that button, if it is enabled, and is
// consumed so the default button is not pressed as well. Every other key, and Enter elsewhere,
// goes to QDialog, which presses the default button.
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

// Creates the label, edit, unit and error label in one grid row and records the field. The object
// names join the key and, for an axis, its number, as edtLimitMin3 and lblErrorLimitMin3, or
// edtQueueDepth for a general key with axis -1.
ConfigDialog::Field &ConfigDialog::AddField(QWidget *page, QGridLayout *grid, int row, int axis, int key)
{
    const KeyDef &d = axis < 0 ? kGeneralKeys[key] : kAxisKeys[key];
    const QString suffix = axis < 0 ? QString() : QString::number(axis);
    Field f;
    f.axis = axis;
    f.key = key;
    // Kind 3 would map to Letter here, but the direction key never reaches AddField because
    // BuildAxisTab gives it a combo box.
    f.kind = d.kind == 0 ? Kind::Int : d.kind == 1 ? Kind::Real : Kind::Letter;
    f.lo = d.lo;
    f.hi = d.hi;
    auto *label = new QLabel(QString::fromUtf8(d.label), page);
    f.edit = new QLineEdit(page);
    f.edit->setObjectName(QStringLiteral("edt") + QLatin1String(d.name) + suffix);
    label->setBuddy(f.edit);
    // Up to three characters may be typed, but Validate accepts only a single letter, so a longer
    // entry shows its message instead of being cut off silently.
    if (f.kind == Kind::Letter)
        f.edit->setMaxLength(3);
    auto *unit = new QLabel(QString::fromUtf8(d.unit), page);
    f.error = new QLabel(page);
    f.error->setObjectName(QStringLiteral("lblError") + QLatin1String(d.name) + suffix);
    f.error->setStyleSheet(QStringLiteral("color: #b00000;"));
    grid->addWidget(label, row, 0);
    grid->addWidget(f.edit, row, 1);
    grid->addWidget(unit, row, 2);
    grid->addWidget(f.error, row, 3);
    // Each edit revalidates the whole dialog, except while Show fills the fields with loading_
    // set.
    connect(f.edit, &QLineEdit::textChanged, this, [this] {
        if (!loading_)
            Validate();
    });
    fields_.push_back(f);
    return fields_.back();
}

void ConfigDialog::BuildGeneralTab()
{
    auto *page = new QWidget(tabs_);
    auto *grid = new QGridLayout(page);
    // Rows 0 to 2 hold the three general keys. The stretch on row 3 keeps them at the top, and the
    // one on column 3 gives the error messages the spare width.
    for (int k = 0; k < 3; ++k)
        AddField(page, grid, k, -1, k);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);
    tabs_->addTab(page, QStringLiteral("Allgemein"));
}

void ConfigDialog::BuildAxisTab(int axis)
{
    auto *page = new QWidget(tabs_);
    auto *grid = new QGridLayout(page);
    for (int k = 0; k < kAxisKeyCount; ++k) {
        // The direction gets a combo box with data -1 or 1 instead of a text field, so it can
        // never be invalid and has no entry in fields_.
        if (k == kRefDir) {
            auto *label = new QLabel(QString::fromUtf8(kAxisKeys[k].label), page);
            auto *combo = new QComboBox(page);
            combo->setObjectName(QStringLiteral("cbRefDir%1").arg(axis));
            combo->addItem(QStringLiteral("negativ (-1)"), -1);
            combo->addItem(QStringLiteral("positiv (+1)"), 1);
            label->setBuddy(combo);
            grid->addWidget(label, k, 0);
            grid->addWidget(combo, k, 1);
            refDir_[axis] = combo;
            continue;
        }
        AddField(page, grid, k, axis, k);
    }
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(kAxisKeyCount, 1);
    tabs_->addTab(page, QStringLiteral("Achse %1").arg(axis));
}

void ConfigDialog::Show(const MachineConfig &cfg)
{
    // loading_ stops the textChanged handlers from validating after every setText; a single
    // Validate runs once all fields are filled.
    loading_ = true;
    for (Field &f : fields_) {
        QString text;
        if (f.axis < 0) {
            text = FormatNumber(GetGeneralValue(cfg, f.key), f.kind == Kind::Int);
        } else if (f.kind == Kind::Letter) {
            text = QString(QChar::fromLatin1(cfg.axis[f.axis].letter));
        } else {
            text = FormatNumber(GetAxisValue(cfg.axis[f.axis], f.key), f.kind == Kind::Int);
        }
        f.edit->setText(text);
    }
    for (int i = 0; i < 8; ++i)
        refDir_[i]->setCurrentIndex(cfg.axis[i].refDir > 0 ? 1 : 0);
    loading_ = false;
    Validate();
}

// Writes every valid field into cfg and leaves the entries of invalid ones as they were; returns
// false when any field is invalid. The direction always comes from the combo boxes.
bool ConfigDialog::Collect(MachineConfig &cfg) const
{
    bool all = true;
    for (const Field &f : fields_) {
        const QString t = f.edit->text().trimmed();
        if (f.kind == Kind::Letter) {
            const char c = t.size() == 1 ? t[0].toLatin1() : '\0';
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                // Clearing bit 0x20 turns a lower-case ASCII letter into upper case: x becomes X,
                // while X stays X.
                cfg.axis[f.axis].letter = static_cast<char>(c & ~0x20);
            } else {
                all = false;
            }
            continue;
        }
        double v = 0;
        if (!ParseNumber(t, f.kind == Kind::Int, v) || v < f.lo || v > f.hi) {
            all = false;
            continue;
        }
        if (f.axis < 0) {
            SetGeneralValue(cfg, f.key, v);
        } else {
            SetAxisValue(cfg.axis[f.axis], f.key, v);
        }
    }
    for (int i = 0; i < 8; ++i)
        cfg.axis[i].refDir = refDir_[i]->currentData().toInt() > 0 ? 1 : -1;
    return all;
}

void ConfigDialog::Validate()
{
    const QLocale loc = ShownLocale();
    // An empty message means the field is valid; each message sits at the same position as its
    // field in fields_.
    std::vector<QString> message(fields_.size());
    // Each field alone.
    for (size_t n = 0; n < fields_.size(); ++n) {
        const Field &f = fields_[n];
        const QString t = f.edit->text().trimmed();
        if (t.isEmpty()) {
            message[n] = QStringLiteral("Bitte einen Wert eingeben");
            continue;
        }
        if (f.kind == Kind::Letter) {
            const char c = t.size() == 1 ? t[0].toLatin1() : '\0';
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                message[n] = QStringLiteral("Ein Buchstabe von A bis Z");
            continue;
        }
        double v = 0;
        const bool integer = f.kind == Kind::Int;
        if (!ParseNumber(t, integer, v)) {
            message[n] = integer ? QStringLiteral("Keine ganze Zahl") : QStringLiteral("Keine Zahl");
        } else if (v < f.lo || v > f.hi) {
            message[n] = QStringLiteral("Erlaubt: %1 bis %2")
                             .arg(FormatNumber(f.lo, integer), FormatNumber(f.hi, integer));
        }
    }
    // Rules between fields, checked where both fields are valid alone.
    MachineConfig cfg;
    // Collect supplies the values for the rules between fields. Its result is ignored because each
    // rule below first checks that both fields involved have no message yet.
    Collect(cfg);
    auto index = [&](int axis, int key) -> size_t {
        for (size_t n = 0; n < fields_.size(); ++n)
            if (fields_[n].axis == axis && fields_[n].key == key)
                return n;
        return fields_.size();
    };
    for (int i = 0; i < 8; ++i) {
        const size_t lmin = index(i, kLimitMin), lmax = index(i, kLimitMax);
        // LimitMin 0 and LimitMax 0 are each in range alone, but the upper limit must exceed the
        // lower, so LimitMax gets the message.
        if (message[lmin].isEmpty() && message[lmax].isEmpty() &&
            cfg.axis[i].limitMax <= cfg.axis[i].limitMin)
            message[lmax] = QStringLiteral("Muss größer als die untere Verfahrgrenze sein");
        const size_t fe = index(i, kFEMax), fatal = index(i, kFEFatal);
        // The fatal following-error limit may equal the warning limit but must not be smaller.
        if (message[fe].isEmpty() && message[fatal].isEmpty() && cfg.axis[i].feFatal < cfg.axis[i].feMax)
            message[fatal] = QStringLiteral("Muss mindestens so groß wie die Warngrenze sein");
        const size_t letter = index(i, kLetter);
        if (!message[letter].isEmpty())
            continue;
        // Each valid letter is compared only with the valid letters of lower-numbered axes. So of
        // two axes with the same letter, the later one shows the message, naming the earlier axis.
        for (int j = 0; j < i; ++j) {
            if (message[index(j, kLetter)].isEmpty() && cfg.axis[j].letter == cfg.axis[i].letter) {
                message[letter] = QStringLiteral("Buchstabe schon bei Achse %1 vergeben").arg(j);
                break;
            }
        }
    }
    invalid_ = 0;
    // Tab 0 is the general tab and tabs 1 to 8 are the axes; a field's axis plus one picks its
    // tab, so -1 gives 0.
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
        // Axis tabs show their letter from cfg, which for an invalid letter field is the letter
        // cfg started with.
        const QString name =
            t == 0
                ? QStringLiteral("Allgemein")
                : QStringLiteral("Achse %1 (%2)").arg(t - 1).arg(QChar::fromLatin1(cfg.axis[t - 1].letter));
        tabs_->setTabText(t, tabBad[t] ? name + QStringLiteral(" !") : name);
    }
    summary_->setText(
        invalid_ == 0 ? QString()
        : invalid_ == 1
            ? QStringLiteral("1 Feld ist fehlerhaft: Speichern erst nach der Korrektur.")
            : QStringLiteral("%1 Felder sind fehlerhaft: Speichern erst nach der Korrektur.").arg(invalid_));
    save_->setEnabled(invalid_ == 0);
}

void ConfigDialog::Save()
{
    // Validates again so that invalid_ matches the text as it is now.
    Validate();
    if (invalid_ != 0)
        return;
    MachineConfig cfg;
    Collect(cfg);
    std::string problem;
    // Only a written file leads on: on a failure the problem is shown and the method returns
    // without applying the configuration or closing.
    if (!WriteConfigFile(path_.c_str(), cfg, problem)) {
        // The dialog stays open with every value, so nothing typed is lost.
        saveError_->setText(QStringLiteral("Die Datei \u201E%1\u201C kann nicht geschrieben werden: %2. "
                                           "Die Werte bleiben im Dialog erhalten.")
                                .arg(QFile::decodeName(path_.c_str()), QString::fromUtf8(problem.c_str())));
        return;
    }
    saveError_->clear();
    ApplyMachineConfig(handle_, cfg);  // K418_ERR_HANDLE without a connection: nothing to hand over
    accept();
}

int32_t RunConfigDialog(int32_t handle, const char *path)
{
    // A null path becomes an empty one, shown as (keine); otherwise at most 4096 bytes of it are
    // taken.
    const std::string file = path ? std::string(path, strnlen(path, 4096)) : std::string();
    ConfigDialog dlg(handle, file);
    // Runs modally; the result is K418_OK whether the user saved or cancelled.
    dlg.exec();
    return K418_OK;
}

}  // namespace k418sim

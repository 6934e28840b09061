/*
 * Builds and shows the default error box: a title taken from the program file's name, the message
 * with a closing full stop, and for the exception being handled its what() text or a translated
 * fallback.
 */
#include "apperror.h"

#include "filenames.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

QString ApplicationTitle()
{
    QString name = QFileInfo(QString::fromStdString(ProgramFileName())).fileName();
    if (const auto dot = name.indexOf('.'); dot >= 0)
        name = name.left(dot);
    if (name.isEmpty())
        return name;
    // For a program file named "TOOL.X.BIN", the name is cut at the first dot to "TOOL" and shown
    // as "Tool".
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString &message)
{
    return message.endsWith('.') ? message : message + '.';
}

void ShowDefaultErrorBox(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName("DefaultErrorBox");
    box.exec();
}

void ShowCurrentException()
{
    try {
        // This rethrow needs an exception currently being handled, so call it only from inside a
        // catch block.
        throw;
    } catch (const std::exception &e) {
        ShowDefaultErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowDefaultErrorBox(QCoreApplication::translate("ErrorBox", "Unbekannter Fehler"));
    }
}

#include "platform/qt/QtDialogHost.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/qt/DialogWindow.h"
#include "platform/qt/FileFilter.h"

namespace qtui {

namespace {

QWidget* WindowOf(ui::DialogModel* model)
{
    return model ? dynamic_cast<DialogWindow*>(model->View()) : nullptr;
}

}  // namespace

int QtDialogHost::RunModal(ui::DialogModel& dialog, ui::DialogModel* owner)
{
    ui::DialogView* previous = dialog.View();
    {
        DialogWindow window(dialog, artwork_, WindowOf(owner));
        window.setWindowModality(Qt::ApplicationModal);
        if (!dialog.Ended()) {
            window.show();
            while (!dialog.Ended()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        window.CloseForGood();
    }
    dialog.AttachView(previous);
    return dialog.Result();
}

void QtDialogHost::MessageBox(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtDialogHost::Ask(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogHost::OpenFile(const ui::FileDialogOptions& options, ui::DialogModel* owner,
                            std::string* path)
{
    QFileDialog dialog(WindowOf(owner));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = NameFiltersFrom(options.filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    // Qt's dialog has no read-only check box, so hideReadOnly needs nothing here.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    if (path) *path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return true;
}

}  // namespace qtui

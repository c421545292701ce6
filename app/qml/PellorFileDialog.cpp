/*
 * Builds a fresh QFileDialog for each request and leaves the rest to its signals: one passes on
 * the chosen path, another frees the dialog.
 */
#include "app/qml/PellorFileDialog.h"

#include <QApplication>
#include <QFileDialog>

PellorFileDialog::PellorFileDialog(QObject* parent)
    : QObject(parent)
{
}

PellorFileDialog::~PellorFileDialog() = default;

void PellorFileDialog::openFile()
{
    const QString title = caption.isEmpty() ? QApplication::translate("PellorGUI", "Open File") : caption;
    auto* dialog = new QFileDialog(QApplication::activeWindow(), title, directory, filter);
    dialog->setModal(true);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // Connects the dialog's fileSelected to this object's signal; cancelling emits none.
    dialog->open(this, SIGNAL(finished(QString)));
}

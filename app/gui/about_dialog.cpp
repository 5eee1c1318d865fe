// About box: a fixed layout of the icon, two lines of text and the OK button.
#include "app/gui/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/gui/app_icon.h"

// Builds the whole box in its constructor: the widgets first, then three columns for icon, text
// and button, and last the connection that lets OK close the dialog with the accepted result. The
// widgets belong to the dialog, which deletes them, and their object names are what the tests look
// them up by.
CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Vellumix"));
    const QIcon icon = AppIcon();
    setWindowIcon(icon);

    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("icon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // The device pixel ratio asks for a pixmap with enough pixels for a high-density screen at the
    // same logical size.
    iconLabel->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatio()));
    iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto* nameLabel = new QLabel(QStringLiteral("Vellumix Version 2.0"), this);
    nameLabel->setObjectName(QStringLiteral("name"));
    auto* aboutLabel = new QLabel(QStringLiteral("Batch preprocessor for HTML pages"), this);
    aboutLabel->setObjectName(QStringLiteral("about"));
    auto* okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("ok"));
    okButton->setDefault(true);

    auto* text = new QVBoxLayout;
    text->addWidget(nameLabel);
    text->addWidget(aboutLabel);
    // The stretch takes the spare height, so the text stays at the top beside the icon.
    text->addStretch();
    auto* button = new QVBoxLayout;
    button->addWidget(okButton);
    button->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(iconLabel);
    layout->addSpacing(iconSize / 2);
    layout->addLayout(text, 1);
    layout->addLayout(button);
    // The layout holds the dialog at its preferred size, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(okButton, &QPushButton::clicked, this, &CAboutDialog::accept);
}

#include "ui/UICommander.h"

#include "Commanders/encoding/QualitySuggestionCommander.h"
#include "Control/CommandIds.h"
#include "Control/Translate.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UICommander::UICommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    CreateChilds();
}

std::shared_ptr<CommandTarget> UICommander::Create(CommandTarget *parent)
{
    return std::make_shared<UICommander>(parent, "UICommander");
}

void UICommander::CreateChilds()
{
    addCommandTarget(std::make_shared<QualitySuggestionCommander>(this, "QualitySuggestionCommander"));
}

UICommander::~UICommander()
{
    delete m_login;
}

void UICommander::execCommand(Command *cmd)
{
    if (cmd->type() == cmd_id::ShowWindowsCmd) {
        ExecCommandLogScope log(this, cmd);
        onShowWindowsCmd(cmd);
    } else if (cmd->type() == cmd_id::QuitCmd && m_login) {
        m_login->close();
    }
    CommandTarget::execCommand(cmd);
}

void UICommander::onShowWindowsCmd(Command *cmd)
{
    const int mask = static_cast<ShowWindowsCmd *>(cmd)->m_mask;
    if (!(mask & 2)) {
        if (m_login)
            m_login->hide();
        return;
    }
    if (!m_login) {
        m_login = new QWidget;
        m_login->setAttribute(Qt::WA_DeleteOnClose);
        m_login->setObjectName(QStringLiteral("LoginWindow"));
        m_login->setWindowTitle(QStringLiteral("Tolvane Quillon"));
        auto *layout = new QVBoxLayout(m_login);
        layout->addWidget(new QLabel(TranslateText("Signing in to Tolvane is not available in this build yet.")));
        auto *quit = new QPushButton(TranslateText("Quit"));
        layout->addWidget(quit);
        QObject::connect(quit, &QPushButton::clicked, m_login.data(), &QWidget::close);
    }
    m_login->show();
}

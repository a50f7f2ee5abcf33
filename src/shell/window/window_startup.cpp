#include "shell/window/window_startup.h"

#include <QLabel>
#include <QMessageBox>
#include <exception>
#include <stdexcept>

#include "common/command_line.h"

#include "shell/startup/auxiliary_workers.h"
#include "shell/window/header_bar.h"
#include "shell/window/info_panel.h"
#include "shell/window/main_form.h"

namespace tarko::window {

namespace {

// MYSQL_PORT: the local server's port, for servers not on 3306 (the configuration file names only
// the host); the headless agent reads the same option.
unsigned LocalPortOption() {
  const std::string text = GetCommandLineOption("MYSQL_PORT", false);
  if (text.empty()) return 0;
  size_t used = 0;
  unsigned long port = 0;
  try {
    port = std::stoul(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || port == 0 || port > 65535)
    throw std::runtime_error("MYSQL_PORT is not a port number: " + text);
  return static_cast<unsigned>(port);
}

}  // namespace

WindowStartup::WindowStartup(TMainForm& form) : form_(form) {
  shell::AgentStartupOptions options;
  options.statusView = &form.StatusView();
  options.progressView = &form;
  options.trafficView = &form;
  shell::AddAuxiliaryWorkers(options);
  try {
    options.localPort = LocalPortOption();
  } catch (const std::exception& e) {
    optionError_ = e.what();
  }
  options.onLocalConnectFailure = [this](const std::string& error) {
    ShowError(error);
    return true;  // the window retries until the database answers
  };
  startup_ = std::make_unique<shell::AgentStartup>(std::move(options));
  form_.SetTrafficTotals(&startup_->Traffic());
}

// The process ends through "Quit"/"Exit" without this; it runs only when the window is torn
// down in an orderly way (tests), where no worker may wait on the window any more.
WindowStartup::~WindowStartup() {
  form_.CloseHandOver();
}

void WindowStartup::ShowError(const std::string& message) {
  QMessageBox::critical(&form_, form_.windowTitle(), QString::fromStdString(message));
}

void WindowStartup::RunCreation() {
  if (!optionError_.empty()) {
    ShowError(optionError_);
    return;
  }
  std::optional<shell::LocalConfiguration> configuration;
  try {
    configuration = startup_->LoadConfiguration();
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  if (!configuration) {
    QMessageBox::information(&form_, form_.windowTitle(),
                             QString::fromStdString(shell::NoConfigurationFileText()));
    return;
  }
  form_.Info()->MySQLServerLabel->setText(
      QString::fromStdString(startup_->LocalServerCreationText()));
  form_.ArmStartupTimer([this] { StartWorkers(); });
}

void WindowStartup::StartWorkers() {
  bool started = false;
  std::string error;
  try {
    started = startup_->StartWorkers();
    if (!started) return;
  } catch (const std::exception& e) {
    error = e.what();
  }
  // An error can only come once the local database is open and the hospital code read, so the
  // header shows the code either way; the server labels only after a complete start.
  form_.Header()->AppendToCaption(QStringLiteral(" [") +
                                  QString::fromStdString(startup_->Gateway().hospitalCode) +
                                  QStringLiteral("]"));
  if (!started) {
    ShowError(error);
    return;
  }
  form_.Info()->DWGatewayLabel->setText(QString::fromStdString(startup_->Gateway().GatewayLabel()));
  form_.Info()->MySQLServerLabel->setText(
      QString::fromStdString(startup_->LocalServerStartupText()));
}

}  // namespace tarko::window

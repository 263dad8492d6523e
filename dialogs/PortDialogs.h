#pragma once
// Makes the settings dialogs known to the port, so that its Configure can show them.
namespace vexo {
void InstallPortDialogs();
}

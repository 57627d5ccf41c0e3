/*
 * Shows the WebView2 backend's modal message and file dialogs and turns the answer into a button
 * index or a list of UTF-8 paths. run_message_dialog prefers the task dialog found at run time and
 * falls back to message_box when it is missing or fails. run_file_dialog builds a shell open or
 * save dialog from the FileDialog fields and reads one or many file-system paths from it.
 */
#include "framework/webview2/dialogs.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <filesystem>

#include "framework/webview2/com.h"

namespace launcher::fw::webview2 {
namespace {

// Task-dialog button IDs start here to stay apart from standard IDs such as IDOK and IDCANCEL;
// button i gets 100 + i.
constexpr int FIRST_BUTTON_ID = 100;

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Looked up at run time: comctl32 version 5, which a program without the manifest
// gets, has no task dialog, and a static import would keep the program from starting.
TaskDialogIndirectFn task_dialog() {
  static const TaskDialogIndirectFn function = [] {
    HMODULE module = LoadLibraryW(L"comctl32.dll");
    return module ? reinterpret_cast<TaskDialogIndirectFn>(
                        reinterpret_cast<void*>(GetProcAddress(module, "TaskDialogIndirect")))
                  : nullptr;
  }();
  return function;
}

std::optional<std::size_t> message_box(HWND parent, const MessageDialog& dialog) {
  UINT type = dialog.kind == "error" ? MB_ICONERROR : dialog.kind == "warning" ? MB_ICONWARNING : MB_ICONINFORMATION;
  const std::size_t buttons = dialog.buttons.size();
  // Standard buttons stand in for the labels. Three or more give Yes, No, Cancel, and two give OK,
  // Cancel, each with the last as the default; fewer give a lone OK.
  if (buttons >= 3) {
    type |= MB_YESNOCANCEL | MB_DEFBUTTON3;
  } else if (buttons == 2) {
    type |= MB_OKCANCEL | MB_DEFBUTTON2;
  }
  const int pressed = MessageBoxW(parent, widen(dialog.message).c_str(), widen(dialog.title).c_str(), type);
  switch (pressed) {
    case IDOK:
    case IDYES: return 0;
    case IDNO: return 1;
    case IDCANCEL:
      // Cancel answers the last button's index, 1 with two buttons and 2 with three; with fewer
      // than two buttons it means dismissed.
      if (buttons == 2) return 1;
      if (buttons >= 3) return 2;
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::size_t> run_message_dialog(HWND parent, const MessageDialog& dialog) {
  const auto show = task_dialog();
  if (!show) return message_box(parent, dialog);
  const std::wstring title = widen(dialog.title), message = widen(dialog.message);
  std::vector<std::wstring> labels;
  for (const auto& button : dialog.buttons) labels.push_back(widen(button));
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // labels is filled completely before any pointer is taken, so its strings do not move while
    // buttons points into them.
    buttons.push_back(TASKDIALOG_BUTTON{FIRST_BUTTON_ID + static_cast<int>(i), labels[i].c_str()});
  }
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = parent;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszContent = message.c_str();
  config.pszMainIcon = dialog.kind == "error"     ? TD_ERROR_ICON
                       : dialog.kind == "warning" ? TD_WARNING_ICON
                                                  : TD_INFORMATION_ICON;
  if (buttons.empty()) {
    config.dwCommonButtons = TDCBF_OK_BUTTON;
  } else {
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    config.nDefaultButton = buttons.back().nButtonID;
  }
  int pressed = 0;
  // A failing task dialog falls back to the message box instead of answering nothing.
  if (FAILED(show(&config, &pressed, nullptr, nullptr))) return message_box(parent, dialog);
  if (buttons.empty()) return pressed == IDOK ? std::optional<std::size_t>(0) : std::nullopt;
  // Only the IDs handed out above map to indexes; a cancellation (IDCANCEL) answers none.
  if (pressed >= FIRST_BUTTON_ID && pressed < FIRST_BUTTON_ID + static_cast<int>(buttons.size())) {
    return static_cast<std::size_t>(pressed - FIRST_BUTTON_ID);
  }
  return std::nullopt;
}

std::vector<std::string> run_file_dialog(HWND parent, const FileDialog& dialog) {
  ComPtr<IFileDialog> chooser;
  const HRESULT made =
      dialog.save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&chooser))
                  : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&chooser));
  if (FAILED(made)) {
    std::fprintf(stderr, "file dialog: %s\n", hresult_text(made).c_str());
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  // Starts from the dialog's own default options; FOS_FORCEFILESYSTEM limits choices to
  // file-system items, whose paths SIGDN_FILESYSPATH reads below.
  chooser->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  if (dialog.save) options |= FOS_OVERWRITEPROMPT;
  // Folder picking and multiple selection apply only to open dialogs.
  if (dialog.directory && !dialog.save) options |= FOS_PICKFOLDERS;
  if (dialog.multiple && !dialog.save) options |= FOS_ALLOWMULTISELECT;
  chooser->SetOptions(options);
  if (!dialog.title.empty()) chooser->SetTitle(widen(dialog.title).c_str());

  std::vector<std::wstring> names, patterns;
  for (const auto& filter : dialog.filters) {
    std::wstring pattern;
    for (const auto& extension : filter.extensions) {
      if (!pattern.empty()) pattern += L';';
      pattern += L"*." + widen(extension);
    }
    names.push_back(widen(filter.name));
    // E.g. extensions {"png", "jpg"} give "*.png;*.jpg"; a filter without extensions matches
    // "*.*".
    patterns.push_back(pattern.empty() ? L"*.*" : pattern);
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  // names and patterns are complete before specs takes their pointers, so those pointers stay
  // valid through SetFileTypes.
  for (std::size_t i = 0; i < names.size(); ++i)
    specs.push_back(COMDLG_FILTERSPEC{names[i].c_str(), patterns[i].c_str()});
  if (!specs.empty() && !dialog.directory) chooser->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());

  if (dialog.default_path) {
    const std::filesystem::path path(widen(*dialog.default_path));
    // A save path names a file, so its folder opens and its file name is suggested; an open path
    // is taken as the folder itself.
    const auto folder = dialog.save ? path.parent_path() : path;
    ComPtr<IShellItem> item;
    if (!folder.empty() && SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(&item)))) {
      chooser->SetFolder(item.Get());
    }
    if (dialog.save && path.has_filename()) chooser->SetFileName(path.filename().c_str());
  }

  if (FAILED(chooser->Show(parent))) return {};  // cancelled
  std::vector<std::string> chosen;
  const auto add = [&](IShellItem* item) {
    CoString name;
    // An item without a file-system path is left out.
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, name.out()))) chosen.push_back(name.utf8());
  };
  ComPtr<IFileOpenDialog> opener;
  ComPtr<IShellItemArray> items;
  // An open dialog answers through GetResults, which holds every selected item; a save dialog has
  // only GetResult.
  if (!dialog.save && SUCCEEDED(chooser.As(&opener)) && SUCCEEDED(opener->GetResults(&items))) {
    DWORD count = 0;
    items->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      ComPtr<IShellItem> item;
      if (SUCCEEDED(items->GetItemAt(i, &item))) add(item.Get());
    }
  } else if (ComPtr<IShellItem> item; SUCCEEDED(chooser->GetResult(&item))) {
    add(item.Get());
  }
  return chosen;
}

}  // namespace launcher::fw::webview2

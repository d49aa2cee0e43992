// CMSioObjMsg: a message catalog in the locale directory below the settings root.
#include "framework/CMSioObjMsg.h"

#include <new>

#include "framework/CMSioObjApp.h"

namespace {
// Builds catalog objects whose file lies in a locale directory below the settings root, falling
// back to this locale when the settings give none.
constexpr const char* kDefaultLocale = "ja_JP";
}  // namespace

std::unique_ptr<CMSioObjMsg> CMSioObjMsg::Create() {
  std::unique_ptr<CMSioObjMsg> catalog(new (std::nothrow) CMSioObjMsg);
  if (catalog == nullptr || catalog->SetCatalogDir() != rc::kOk ||
      catalog->SetName("message") != rc::kOk) {
    return nullptr;
  }
  return catalog;
}

CMSioObjMsg::~CMSioObjMsg() = default;

Result CMSioObjMsg::SetCatalogDir() {
  const CMSioObjApp* settings = CurrentSettings();
  const char* root = settings != nullptr ? settings->SettingsRoot() : "";
  const char* locale = settings != nullptr ? settings->Locale() : "";
  // Replaces the data directory set by the base constructor. Root "/opt/x/" gives
  // "/opt/x/local/ja_JP"; GetFileName adds the "/" before the name.
  Result r = dir_.Set(root);
  if (r == rc::kOk) r = dir_.Append("local/");
  return r == rc::kOk ? dir_.Append(locale[0] != '\0' ? locale : kDefaultLocale) : r;
}

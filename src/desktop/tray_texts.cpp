/*
 * Holds the tray menu's texts as JSON inside the program and turns them into a TrayI18n. kTrayKeys
 * ties each JSON name to a struct member, and both ways of reading use it: load_tray_i18n() looks
 * up one language in the built-in table, while read_tray_texts() reads a table the caller passes
 * and hands an error back as a string. All data here is constant, so the functions share no
 * changing state.
 */
#include "desktop/tray_texts.hpp"

#include <array>

namespace postwren::desktop {

namespace {

using T = TrayI18n;

// A new text needs a member in TrayI18n, a row here with the array size raised, and an entry under
// each language in kTrayTable. The members are all std::string, so a row that names the wrong
// member still compiles and puts the text under the wrong menu item.
constexpr std::array<TextKey<T>, 12> kTrayKeys{{
    {"app_name", &T::app_name},
    {"open_main", &T::open_main},
    {"preferences", &T::preferences},
    {"cloud_sync", &T::cloud_sync},
    {"cloud_push", &T::cloud_push},
    {"cloud_pull", &T::cloud_pull},
    {"cloud_status", &T::cloud_status},
    {"check_updates", &T::check_updates},
    {"feedback", &T::feedback},
    {"official_website", &T::official_website},
    {"restart", &T::restart},
    {"quit", &T::quit},
}};

// A raw literal, so the JSON quotes need no escaping and a backslash would reach the JSON reader
// unchanged. zh-HK and zh-TW hold equal texts but are separate entries, so a change to one does
// not reach the other.
constexpr std::string_view kTrayTable = R"json({
  "en": {"app_name": "PostWren", "open_main": "Open Main Window", "preferences": "Preferences...",
         "cloud_sync": "Cloud Sync", "cloud_push": "Push", "cloud_pull": "Pull", "cloud_status": "Status",
         "check_updates": "Check for Updates...", "feedback": "Feedback...", "official_website": "Official Website",
         "restart": "Restart", "quit": "Quit"},
  "zh-CN": {"app_name": "PostWren", "open_main": "打开主界面窗口", "preferences": "偏好设置...",
            "cloud_sync": "云同步", "cloud_push": "推送", "cloud_pull": "拉取", "cloud_status": "状态",
            "check_updates": "检查更新...", "feedback": "反馈问题...", "official_website": "官方网站",
            "restart": "重启应用", "quit": "退出"},
  "zh-HK": {"app_name": "PostWren", "open_main": "打開主介面視窗", "preferences": "偏好設定...",
            "cloud_sync": "雲同步", "cloud_push": "推送", "cloud_pull": "拉取", "cloud_status": "狀態",
            "check_updates": "檢查更新...", "feedback": "反饋問題...", "official_website": "官方網站",
            "restart": "重啟應用", "quit": "退出"},
  "zh-TW": {"app_name": "PostWren", "open_main": "打開主介面視窗", "preferences": "偏好設定...",
            "cloud_sync": "雲同步", "cloud_push": "推送", "cloud_pull": "拉取", "cloud_status": "狀態",
            "check_updates": "檢查更新...", "feedback": "反饋問題...", "official_website": "官方網站",
            "restart": "重啟應用", "quit": "退出"},
  "fr": {"app_name": "PostWren", "open_main": "Ouvrir la fenêtre principale", "preferences": "Préférences...",
         "cloud_sync": "Sync. cloud", "cloud_push": "Pousser", "cloud_pull": "Tirer", "cloud_status": "Statut",
         "check_updates": "Vérifier les mises à jour...", "feedback": "Retour...", "official_website": "Site officiel",
         "restart": "Redémarrer", "quit": "Quitter"},
  "de": {"app_name": "PostWren", "open_main": "Hauptfenster öffnen", "preferences": "Einstellungen...",
         "cloud_sync": "Cloud-Sync", "cloud_push": "Hochladen", "cloud_pull": "Herunterladen", "cloud_status": "Status",
         "check_updates": "Auf Updates prüfen...", "feedback": "Feedback...", "official_website": "Offizielle Website",
         "restart": "Neu starten", "quit": "Beenden"},
  "ja": {"app_name": "PostWren", "open_main": "メインウィンドウを開く", "preferences": "設定...",
         "cloud_sync": "クラウド同期", "cloud_push": "プッシュ", "cloud_pull": "プル", "cloud_status": "ステータス",
         "check_updates": "更新を確認...", "feedback": "フィードバック...", "official_website": "公式サイト",
         "restart": "再起動", "quit": "終了"},
  "ko": {"app_name": "PostWren", "open_main": "메인 창 열기", "preferences": "설정...",
         "cloud_sync": "클라우드 동기화", "cloud_push": "푸시", "cloud_pull": "풀", "cloud_status": "상태",
         "check_updates": "업데이트 확인...", "feedback": "피드백...", "official_website": "공식 웹사이트",
         "restart": "재시작", "quit": "종료"},
  "ru": {"app_name": "PostWren", "open_main": "Открыть главное окно", "preferences": "Настройки...",
         "cloud_sync": "Облачная синхронизация", "cloud_push": "Отправить", "cloud_pull": "Получить",
         "cloud_status": "Статус", "check_updates": "Проверить обновления...", "feedback": "Обратная связь...",
         "official_website": "Официальный сайт", "restart": "Перезапуск", "quit": "Выход"}
})json";

}  // namespace

// The span points at an array with static storage and stays valid for the whole run.
std::span<const TextKey<TrayI18n>> tray_text_keys() { return kTrayKeys; }

std::string_view tray_text_table() { return kTrayTable; }

// Uses the same key list as the built-in table, so a table accepted here has been read by the same
// rules.
std::expected<TextTable<TrayI18n>, std::string> read_tray_texts(std::string_view text) {
  return read_text_table<TrayI18n>(text, "TrayI18n", kTrayKeys);
}

// Returns the texts by value, so the caller's copy does not depend on the table.
TrayI18n load_tray_i18n(std::string_view language) {
  return lookup_texts<TrayI18n>(kTrayTable, "TrayI18n", kTrayKeys, "tray", language);
}

}  // namespace postwren::desktop

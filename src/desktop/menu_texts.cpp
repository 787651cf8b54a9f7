/*
 * Holds the menu's labels as JSON inside the program, together with the list that ties each JSON
 * key to a field of MenuI18n. The shared text-table functions do the reading; the code here
 * supplies them with the table, the key list and the names they take. load_menu_i18n() serves the
 * running program from the built-in table, while read_menu_texts() reads whatever text it is given
 * and hands a fault back to its caller. A new label needs a field in the struct, a row in the key
 * list and a string in each of the nine language blocks.
 */
#include "desktop/menu_texts.hpp"

#include <array>

namespace postwren::desktop {

namespace {

using M = MenuI18n;

// Each row pairs a JSON key with a pointer to the member that receives its text, so generic code
// can fill a MenuI18n without naming its fields. For example, {"save", &M::save} ties
// "Enregistrer" in the "fr" block to the field that app_menu() reads as t.save. A row pointing at
// the wrong member would still compile, because the fields are all strings, and would put a label
// on the wrong entry. The size is written out: more rows than 42 don't compile, but fewer do,
// leaving rows at the end without a key, so change the number with the list.
constexpr std::array<TextKey<M>, 42> kMenuKeys{{
    {"file", &M::file},
    {"new_article", &M::new_article},
    {"open_workspace", &M::open_workspace},
    {"save", &M::save},
    {"quit", &M::quit},
    {"edit", &M::edit},
    {"undo", &M::undo},
    {"redo", &M::redo},
    {"cut", &M::cut},
    {"copy", &M::copy},
    {"paste", &M::paste},
    {"select_all", &M::select_all},
    {"format", &M::format},
    {"bold", &M::bold},
    {"italic", &M::italic},
    {"strikethrough", &M::strikethrough},
    {"heading", &M::heading},
    {"quote", &M::quote},
    {"inline_code", &M::inline_code},
    {"link", &M::link},
    {"image", &M::image},
    {"unordered_list", &M::unordered_list},
    {"ordered_list", &M::ordered_list},
    {"insert", &M::insert},
    {"table", &M::table},
    {"formula", &M::formula},
    {"horizontal_rule", &M::horizontal_rule},
    {"datetime", &M::datetime},
    {"view", &M::view},
    {"edit_mode", &M::edit_mode},
    {"split_mode", &M::split_mode},
    {"preview_mode", &M::preview_mode},
    {"toggle_style_panel", &M::toggle_style_panel},
    {"toggle_sync_scroll", &M::toggle_sync_scroll},
    {"desktop_preview", &M::desktop_preview},
    {"mobile_preview", &M::mobile_preview},
    {"help", &M::help},
    {"about", &M::about},
    {"app", &M::app},
    {"services", &M::services},
    {"hide_app", &M::hide_app},
    {"quit_app", &M::quit_app},
}};

// Each block is keyed by its language tag, with a region only for the three Chinese ones, and
// holds the same 42 keys in the order of kMenuKeys. "zh-HK" and "zh-TW" have equal texts today but
// are separate blocks, so a correction to one doesn't reach the other. Labels with the program's
// name are whole phrases because its place varies: "Hide PostWren" but "PostWren ausblenden". In
// this raw literal quotes need no escaping, but everything up to the closing delimiter is data, so
// a C++ comment inside would become part of the JSON.
constexpr std::string_view kMenuTable = R"json({
  "en": {
    "file": "File", "new_article": "New Article", "open_workspace": "Open Workspace", "save": "Save", "quit": "Quit",
    "edit": "Edit", "undo": "Undo", "redo": "Redo", "cut": "Cut", "copy": "Copy", "paste": "Paste",
    "select_all": "Select All",
    "format": "Format", "bold": "Bold", "italic": "Italic", "strikethrough": "Strikethrough", "heading": "Heading",
    "quote": "Quote", "inline_code": "Inline Code", "link": "Link", "image": "Image",
    "unordered_list": "Unordered List", "ordered_list": "Ordered List",
    "insert": "Insert", "table": "Table", "formula": "Formula", "horizontal_rule": "Horizontal Rule",
    "datetime": "Date / Time",
    "view": "View", "edit_mode": "Edit Mode", "split_mode": "Split Mode", "preview_mode": "Preview Mode",
    "toggle_style_panel": "Toggle Style Panel", "toggle_sync_scroll": "Toggle Sync Scroll",
    "desktop_preview": "Desktop Preview", "mobile_preview": "Mobile Preview",
    "help": "Help", "about": "About PostWren",
    "app": "App", "services": "Services", "hide_app": "Hide PostWren", "quit_app": "Quit PostWren"
  },
  "zh-CN": {
    "file": "文件", "new_article": "新建文章", "open_workspace": "打开工作区", "save": "保存", "quit": "退出",
    "edit": "编辑", "undo": "撤销", "redo": "重做", "cut": "剪切", "copy": "复制", "paste": "粘贴",
    "select_all": "全选",
    "format": "格式", "bold": "粗体", "italic": "斜体", "strikethrough": "删除线", "heading": "标题",
    "quote": "引用", "inline_code": "行内代码", "link": "链接", "image": "图片",
    "unordered_list": "无序列表", "ordered_list": "有序列表",
    "insert": "插入", "table": "表格", "formula": "公式", "horizontal_rule": "分隔线", "datetime": "日期/时间",
    "view": "视图", "edit_mode": "编辑模式", "split_mode": "分栏模式", "preview_mode": "预览模式",
    "toggle_style_panel": "切换样式面板", "toggle_sync_scroll": "切换同步滚动",
    "desktop_preview": "桌面预览", "mobile_preview": "移动预览",
    "help": "帮助", "about": "关于 PostWren",
    "app": "应用", "services": "服务", "hide_app": "隐藏 PostWren", "quit_app": "退出 PostWren"
  },
  "zh-HK": {
    "file": "檔案", "new_article": "新增文章", "open_workspace": "開啟工作區", "save": "儲存", "quit": "退出",
    "edit": "編輯", "undo": "復原", "redo": "重做", "cut": "剪下", "copy": "複製", "paste": "貼上",
    "select_all": "全選",
    "format": "格式", "bold": "粗體", "italic": "斜體", "strikethrough": "刪除線", "heading": "標題",
    "quote": "引用", "inline_code": "行內程式碼", "link": "連結", "image": "圖片",
    "unordered_list": "無序清單", "ordered_list": "有序清單",
    "insert": "插入", "table": "表格", "formula": "公式", "horizontal_rule": "分隔線", "datetime": "日期/時間",
    "view": "檢視", "edit_mode": "編輯模式", "split_mode": "分欄模式", "preview_mode": "預覽模式",
    "toggle_style_panel": "切換樣式面板", "toggle_sync_scroll": "切換同步捲動",
    "desktop_preview": "桌面預覽", "mobile_preview": "行動預覽",
    "help": "說明", "about": "關於 PostWren",
    "app": "應用程式", "services": "服務", "hide_app": "隱藏 PostWren", "quit_app": "退出 PostWren"
  },
  "zh-TW": {
    "file": "檔案", "new_article": "新增文章", "open_workspace": "開啟工作區", "save": "儲存", "quit": "退出",
    "edit": "編輯", "undo": "復原", "redo": "重做", "cut": "剪下", "copy": "複製", "paste": "貼上",
    "select_all": "全選",
    "format": "格式", "bold": "粗體", "italic": "斜體", "strikethrough": "刪除線", "heading": "標題",
    "quote": "引用", "inline_code": "行內程式碼", "link": "連結", "image": "圖片",
    "unordered_list": "無序清單", "ordered_list": "有序清單",
    "insert": "插入", "table": "表格", "formula": "公式", "horizontal_rule": "分隔線", "datetime": "日期/時間",
    "view": "檢視", "edit_mode": "編輯模式", "split_mode": "分欄模式", "preview_mode": "預覽模式",
    "toggle_style_panel": "切換樣式面板", "toggle_sync_scroll": "切換同步捲動",
    "desktop_preview": "桌面預覽", "mobile_preview": "行動預覽",
    "help": "說明", "about": "關於 PostWren",
    "app": "應用程式", "services": "服務", "hide_app": "隱藏 PostWren", "quit_app": "退出 PostWren"
  },
  "fr": {
    "file": "Fichier", "new_article": "Nouvel article", "open_workspace": "Ouvrir l'espace de travail",
    "save": "Enregistrer", "quit": "Quitter",
    "edit": "Édition", "undo": "Annuler", "redo": "Rétablir", "cut": "Couper", "copy": "Copier", "paste": "Coller",
    "select_all": "Tout sélectionner",
    "format": "Format", "bold": "Gras", "italic": "Italique", "strikethrough": "Barré", "heading": "Titre",
    "quote": "Citation", "inline_code": "Code en ligne", "link": "Lien", "image": "Image",
    "unordered_list": "Liste à puces", "ordered_list": "Liste numérotée",
    "insert": "Insertion", "table": "Tableau", "formula": "Formule", "horizontal_rule": "Ligne horizontale",
    "datetime": "Date / Heure",
    "view": "Affichage", "edit_mode": "Mode édition", "split_mode": "Mode partagé", "preview_mode": "Mode aperçu",
    "toggle_style_panel": "Afficher le panneau de style", "toggle_sync_scroll": "Synchroniser le défilement",
    "desktop_preview": "Aperçu bureau", "mobile_preview": "Aperçu mobile",
    "help": "Aide", "about": "À propos de PostWren",
    "app": "Application", "services": "Services", "hide_app": "Masquer PostWren", "quit_app": "Quitter PostWren"
  },
  "de": {
    "file": "Datei", "new_article": "Neuer Artikel", "open_workspace": "Arbeitsbereich öffnen",
    "save": "Speichern", "quit": "Beenden",
    "edit": "Bearbeiten", "undo": "Rückgängig", "redo": "Wiederholen", "cut": "Ausschneiden", "copy": "Kopieren",
    "paste": "Einfügen", "select_all": "Alles auswählen",
    "format": "Format", "bold": "Fett", "italic": "Kursiv", "strikethrough": "Durchgestrichen",
    "heading": "Überschrift", "quote": "Zitat", "inline_code": "Inline-Code", "link": "Link", "image": "Bild",
    "unordered_list": "Aufzählung", "ordered_list": "Nummerierte Liste",
    "insert": "Einfügen", "table": "Tabelle", "formula": "Formel", "horizontal_rule": "Horizontale Linie",
    "datetime": "Datum / Uhrzeit",
    "view": "Ansicht", "edit_mode": "Bearbeitungsmodus", "split_mode": "Geteilte Ansicht",
    "preview_mode": "Vorschaumodus", "toggle_style_panel": "Stilbereich ein/aus",
    "toggle_sync_scroll": "Synchrones Scrollen ein/aus",
    "desktop_preview": "Desktop-Vorschau", "mobile_preview": "Mobile Vorschau",
    "help": "Hilfe", "about": "Über PostWren",
    "app": "App", "services": "Dienste", "hide_app": "PostWren ausblenden", "quit_app": "PostWren beenden"
  },
  "ja": {
    "file": "ファイル", "new_article": "新規記事", "open_workspace": "ワークスペースを開く", "save": "保存",
    "quit": "終了",
    "edit": "編集", "undo": "元に戻す", "redo": "やり直す", "cut": "切り取り", "copy": "コピー",
    "paste": "貼り付け", "select_all": "すべて選択",
    "format": "書式", "bold": "太字", "italic": "斜体", "strikethrough": "取り消し線", "heading": "見出し",
    "quote": "引用", "inline_code": "インラインコード", "link": "リンク", "image": "画像",
    "unordered_list": "箇条書き", "ordered_list": "番号付きリスト",
    "insert": "挿入", "table": "表", "formula": "数式", "horizontal_rule": "水平線", "datetime": "日付/時刻",
    "view": "表示", "edit_mode": "編集モード", "split_mode": "分割モード", "preview_mode": "プレビューモード",
    "toggle_style_panel": "スタイルパネルの切り替え", "toggle_sync_scroll": "同期スクロールの切り替え",
    "desktop_preview": "デスクトッププレビュー", "mobile_preview": "モバイルプレビュー",
    "help": "ヘルプ", "about": "PostWren について",
    "app": "アプリ", "services": "サービス", "hide_app": "PostWren を隠す", "quit_app": "PostWren を終了"
  },
  "ko": {
    "file": "파일", "new_article": "새 글", "open_workspace": "작업 공간 열기", "save": "저장", "quit": "종료",
    "edit": "편집", "undo": "실행 취소", "redo": "다시 실행", "cut": "잘라내기", "copy": "복사",
    "paste": "붙여넣기", "select_all": "모두 선택",
    "format": "서식", "bold": "굵게", "italic": "기울임꼴", "strikethrough": "취소선", "heading": "제목",
    "quote": "인용", "inline_code": "인라인 코드", "link": "링크", "image": "이미지",
    "unordered_list": "글머리 기호 목록", "ordered_list": "번호 매기기 목록",
    "insert": "삽입", "table": "표", "formula": "수식", "horizontal_rule": "가로줄", "datetime": "날짜/시간",
    "view": "보기", "edit_mode": "편집 모드", "split_mode": "분할 모드", "preview_mode": "미리보기 모드",
    "toggle_style_panel": "스타일 패널 전환", "toggle_sync_scroll": "동기 스크롤 전환",
    "desktop_preview": "데스크톱 미리보기", "mobile_preview": "모바일 미리보기",
    "help": "도움말", "about": "PostWren 정보",
    "app": "앱", "services": "서비스", "hide_app": "PostWren 숨기기", "quit_app": "PostWren 종료"
  },
  "ru": {
    "file": "Файл", "new_article": "Новая статья", "open_workspace": "Открыть рабочую папку",
    "save": "Сохранить", "quit": "Выход",
    "edit": "Правка", "undo": "Отменить", "redo": "Повторить", "cut": "Вырезать", "copy": "Копировать",
    "paste": "Вставить", "select_all": "Выделить всё",
    "format": "Формат", "bold": "Полужирный", "italic": "Курсив", "strikethrough": "Зачёркнутый",
    "heading": "Заголовок", "quote": "Цитата", "inline_code": "Встроенный код", "link": "Ссылка",
    "image": "Изображение", "unordered_list": "Маркированный список", "ordered_list": "Нумерованный список",
    "insert": "Вставка", "table": "Таблица", "formula": "Формула", "horizontal_rule": "Горизонтальная линия",
    "datetime": "Дата / время",
    "view": "Вид", "edit_mode": "Режим правки", "split_mode": "Разделённый режим",
    "preview_mode": "Режим просмотра", "toggle_style_panel": "Панель стилей",
    "toggle_sync_scroll": "Синхронная прокрутка",
    "desktop_preview": "Предпросмотр для ПК", "mobile_preview": "Мобильный предпросмотр",
    "help": "Справка", "about": "О PostWren",
    "app": "Приложение", "services": "Службы", "hide_app": "Скрыть PostWren", "quit_app": "Выйти из PostWren"
  }
})json";

}  // namespace

// The span refers to the constant array above and copies nothing, so it stays valid for the whole
// run and can be kept by callers. Its order is that of the MenuI18n fields, from "file" to
// "quit_app", which lets a caller walk the keys and fields of a language together.
std::span<const TextKey<MenuI18n>> menu_text_keys() { return kMenuKeys; }

// Gives the raw text, not parsed or checked, as a view of the literal that lives as long as the
// program. Passing it to read_menu_texts() gives the built-in table in parsed form, with a fault
// reported as an error value, where load_menu_i18n() would stop the program.
std::string_view menu_text_table() { return kMenuTable; }

// Uses the same key list and type name as load_menu_i18n(), so a table read here is held to the
// same set of keys as the built-in one. The result covers the whole table and not one language,
// and the error is a message that the caller must handle; no fallback language is chosen at this
// point.
std::expected<TextTable<MenuI18n>, std::string> read_menu_texts(std::string_view text) {
  return read_text_table<MenuI18n>(text, "MenuI18n", kMenuKeys);
}

// Takes the tag as the caller has it, so build_menu_with_i18n() can pass the setting or the
// detected system language straight in. The result owns its strings and is independent of the
// table. With the "de" block chosen, for instance, t.file is "Datei" and t.quit_app is "PostWren
// beenden". There is no error to return: an unknown language falls back, and a broken table is a
// mistake in the program itself, so callers such as build_menu_with_i18n() have nothing to check.
MenuI18n load_menu_i18n(std::string_view language) {
  return lookup_texts<MenuI18n>(kMenuTable, "MenuI18n", kMenuKeys, "menu", language);
}

}  // namespace postwren::desktop

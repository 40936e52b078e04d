// The texts of the coded messages. Each text carries as many %s as the callers of its code always pass:
// one for the codes shown with a label or one (often empty) text, two for the date and number checks and
// the new document number, none where callers pass nothing or what they pass is not fixed.
#include "host/MessageCatalog.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Maps a message kind and code to a text in one of three languages. Text and Has both go through
// Find, which joins kind and code into one key and scans a constant table. Text then picks the
// column for the catalogue's language_ or, when no row matches, builds a text from the kind and
// code. The table never changes, so language_ is the one state that affects an answer. Texts leave
// here with their %s still in place.
struct TEntry {
    const char* key;  // kind letter + code
    const char* chs;
    const char* cht;
    const char* eng;
};

// A row needs the same number of %s, in the same order, in all three columns, because the caller
// passes the same arguments whatever the language: E100083 has two in each. The sorting by key is
// for the reader only; Find does not rely on it, and of two rows with one key the first would win.
constexpr TEntry kMessages[] = {
    {"C000001", "确定要删除这笔资料吗?%s", "確定要刪除這筆資料嗎?%s", "Delete this record?%s"},
    {"C000002", "确定要放弃所做的修改吗?%s", "確定要放棄所做的修改嗎?%s", "Discard your changes?%s"},
    {"C000003", "确定要继续吗?", "確定要繼續嗎?", "Do you want to continue?"},
    {"C000004", "确定要放弃新增的资料吗?%s", "確定要放棄新增的資料嗎?%s", "Discard the new record?%s"},
    {"C000005", "确定要删除这笔单身资料吗?", "確定要刪除這筆單身資料嗎?", "Delete this detail row?"},
    {"C200002", "确定要变更这笔单据的作废状态吗?", "確定要變更這筆單據的作廢狀態嗎?", "Change the void state of this document?"},
    {"D000001", "新增的资料尚未保存,是否保存?", "新增的資料尚未保存,是否保存?", "The new record is not saved. Save it?"},
    {"D000002", "修改的资料尚未保存,是否保存?", "修改的資料尚未保存,是否保存?", "The changes are not saved. Save them?"},
    {"E000001", "%s 的资料不存在!", "%s 的資料不存在!", "%s: no such value!"},
    {"E000002", "%s 的资料已存在!", "%s 的資料已存在!", "%s: the value exists already!"},
    {"E000003", "%s 不可为空!", "%s 不可為空!", "%s must not be empty!"},
    {"E000004", "您没有使用此作业的权限!", "您沒有使用此作業的權限!", "You have no rights for this program!"},
    {"E000005", "日期格式错误!%s", "日期格式錯誤!%s", "Invalid date!%s"},
    {"E000007", "删除失败!", "刪除失敗!", "Delete failed!"},
    {"E000008", "保存失败!", "保存失敗!", "Save failed!"},
    {"E000009", "单据日期不可早于关账日期!%s", "單據日期不可早於關帳日期!%s", "The document date is before the closing date!%s"},
    {"E000032", "%s", "%s", "%s"},
    {"E000033", "无法取得单据号码!%s", "無法取得單據號碼!%s", "No document number could be obtained!%s"},
    {"E000038", "作业参数不足,无法启动!", "作業參數不足,無法啟動!", "Too few parameters to start the program!"},
    {"E100002", "月份错误!%s", "月份錯誤!%s", "Invalid month!%s"},
    {"E100081", "年度起始日期必须接续上一年度的期间!%s", "年度起始日期必須接續上一年度的期間!%s",
     "The year must start right after the previous year's last period!%s"},
    {"E100083", "%s 不可小于 %s!", "%s 不可小於 %s!", "%s must not be before %s!"},
    {"E100087", "截止日期必须小于下一期间的截止日期!%s", "截止日期必須小於下一期間的截止日期!%s",
     "The end date must be before the next period's end date!%s"},
    {"E100093", "最后期间的截止日期不可超过年度起始日一年!%s", "最後期間的截止日期不可超過年度起始日一年!%s",
     "The last period must end within one year of the year's start!%s"},
    {"E100187", "时间格式错误!%s", "時間格式錯誤!%s", "Invalid time!%s"},
    {"E100280", "%s 不可大于 %s!", "%s 不可大於 %s!", "%s must not exceed %s!"},
    {"E100288", "%s 不可小于 %s!", "%s 不可小於 %s!", "%s must not be below %s!"},
    {"E200128", "送签失败:签核流程不存在!%s", "送簽失敗:簽核流程不存在!%s", "Sending failed: no sign-off flow!%s"},
    {"E200129", "送签失败:单据已在签核中!%s", "送簽失敗:單據已在簽核中!%s", "Sending failed: the document is being signed off!%s"},
    {"E200130", "单据已在签核队列中!%s", "單據已在簽核隊列中!%s", "The document is queued for sign-off already!%s"},
    {"E200132", "取得签核规则失败!%s", "取得簽核規則失敗!%s", "The sign-off rules could not be read!%s"},
    {"E200140", "审核请求无法识别!%s", "審核請求無法識別!%s", "The confirmation request cannot be read!%s"},
    {"E200141", "审核请求的使用者或公司与登录不符!%s", "審核請求的使用者或公司與登錄不符!%s",
     "The confirmation request names another user or company!%s"},
    {"E200142", "审核作业未设定!%s", "審核作業未設定!%s", "No confirmation is set up for the program!%s"},
    {"E200143", "单据不存在!%s", "單據不存在!%s", "No such document!%s"},
    {"E200144", "您没有审核此单据的权限!%s", "您沒有審核此單據的權限!%s", "You may not confirm this document!%s"},
    {"E200145", "单据已被其他使用者修改,请重新查询!%s", "單據已被其他使用者修改,請重新查詢!%s",
     "Another user changed the document; read it again!%s"},
    {"E200146", "单据状态不允许此操作!%s", "單據狀態不允許此操作!%s", "The document's status does not allow this!%s"},
    {"E200147", "审核日期错误!%s", "審核日期錯誤!%s", "Invalid confirmation date!%s"},
    {"E200570", "单头资料检查失败!%s", "單頭資料檢查失敗!%s", "The header check failed!%s"},
    {"E200571", "单头资料不符合规则!", "單頭資料不符合規則!", "The header breaks a rule!"},
    {"E200572", "单身资料检查失败!%s", "單身資料檢查失敗!%s", "The detail check failed!%s"},
    {"E200573", "单身资料不符合规则!", "單身資料不符合規則!", "A detail row breaks a rule!"},
    {"E200574", "明细资料检查失败!%s", "明細資料檢查失敗!%s", "The sub-detail check failed!%s"},
    {"E200575", "明细资料不符合规则!", "明細資料不符合規則!", "A sub-detail row breaks a rule!"},
    {"E200820", "年份错误!%s", "年份錯誤!%s", "Invalid year!%s"},
    {"I000006", "%s 已变更为 %s", "%s 已變更為 %s", "%s was changed to %s"},
    {"I200007", "送签成功!%s", "送簽成功!%s", "The document was sent for sign-off!%s"},
    {"I200010", "%s", "%s", "%s"},
    {"W000001", "操作发生错误,是否继续?%s", "操作發生錯誤,是否繼續?%s", "The operation failed. Continue?%s"},
    {"W000004", "%s 的资料不存在,是否继续?", "%s 的資料不存在,是否繼續?", "%s: no such value. Continue?"},
    {"W000005", "%s 的资料已存在,是否继续?", "%s 的資料已存在,是否繼續?", "%s: the value exists already. Continue?"},
    {"W100079", "%s", "%s", "%s"},
    {"W200399", "单头自定义栏位已变更,是否重算单身?", "單頭自定義欄位已變更,是否重算單身?",
     "The header's user-defined fields changed. Recompute the detail rows?"},
};

// Joins the parts without a separator, so "E" and "000003" match the row "E000003". The comparison
// is exact: "e", or a code without its leading zeros, finds nothing. The result points into the
// static table, so it stays valid for the whole run and must not be freed; null means there is no
// such row.
const TEntry* Find(const std::string& kind, const std::string& code) {
    std::string key = kind + code;
    for (const TEntry& e : kMessages)
        if (key == e.key) return &e;
    return nullptr;
}

}  // namespace

// Nothing is trimmed and there is no default here: an empty name raises like any other unknown
// one, with the name quoted in the message.
THostLanguage HostLanguageFromName(const std::string& name) {
    if (SameText(name, "CHS")) return THostLanguage::SimplifiedChinese;
    if (SameText(name, "CHT")) return THostLanguage::TraditionalChinese;
    if (SameText(name, "ENG")) return THostLanguage::English;
    throw Exception("Unknown language \"" + name + "\": use CHS, CHT or ENG");
}

// Tells a real row from the fallback, which Text's answer alone does not reveal. The language
// plays no part, since each row has all three texts.
bool TMessageCatalog::Has(const std::string& kind, const std::string& code) const { return Find(kind, code) != nullptr; }

std::string TMessageCatalog::Text(const std::string& kind, const std::string& code) const {
    const TEntry* e = Find(kind, code);
    // An English catalogue asked for kind "E" and code "999999" answers "Message E/999999".
    if (!e) {
        // No placeholders: whatever the caller passes, the box still shows.
        switch (language_) {
            case THostLanguage::SimplifiedChinese: return "讯息 " + kind + "/" + code;
            case THostLanguage::TraditionalChinese: return "訊息 " + kind + "/" + code;
            case THostLanguage::English: return "Message " + kind + "/" + code;
        }
    }
    // e is not null here as long as language_ is one of the three enumerators, because a missing
    // row has returned above. A fourth language needs a column in TEntry and a case in both
    // switches.
    switch (language_) {
        case THostLanguage::SimplifiedChinese: return e->chs;
        case THostLanguage::TraditionalChinese: return e->cht;
        case THostLanguage::English: return e->eng;
    }
    // Reached only when language_ matches no case; simplified Chinese is also the constructor's
    // default.
    return e->chs;
}

// TCodeConverter: the modes as the configuration derives them, value conversion with the array walk,
// and font character sets.
#include "core/CodeConverter.h"

#include "platform/rtl/Rtl.h"

TCodeConverterSettings TCodeConverterSettings::FromCodePages(std::string sys, std::string ui, std::string db,
                                                             std::string libraryFolder) {
    TCodeConverterSettings s;
    s.SysCodePage = std::move(sys);
    s.UICodePage = std::move(ui);
    s.DBCodePage = std::move(db);
    s.LibraryFolder = std::move(libraryFolder);
    if (s.UICodePage == "950") s.DisplayMode = cpmGBToBig5;
    else if (s.UICodePage == "936" && s.SysCodePage == "950") s.DisplayMode = cpmGBOnBig5;
    else s.DisplayMode = cpmNone;
    if (s.UICodePage == "936" && s.DBCodePage == "950") s.DataMode = cpmBig5ToGB;
    else if (s.UICodePage == "950" && s.DBCodePage == "936") s.DataMode = cpmGBToBig5;
    else s.DataMode = cpmNone;
    return s;
}

TCodeConverter::TCodeConverter(TComponent* owner) : TComponent(owner) {
    LoadSettings();
    CreateTranslator();
}

TCodeConverter::TCodeConverter(TComponent* owner, const TCodeConverterSettings& settings) : TComponent(owner) {
    Apply(settings);
    CreateTranslator();
}

TCodeConverter::~TCodeConverter() = default;

void TCodeConverter::Apply(const TCodeConverterSettings& s) {
    SysCodePage = s.SysCodePage;
    UICodePage = s.UICodePage;
    DBCodePage = s.DBCodePage;
    DisplayMode = s.DisplayMode;
    DataMode = s.DataMode;
    libraryFolder_ = s.LibraryFolder;
}

void TCodeConverter::LoadSettings() {
    TCodeConverterSettings s;
    auto copy = [&s](const auto& ini) {
        s.SysCodePage = ini.SysCodePage;
        s.UICodePage = ini.UICodePage;
        s.DBCodePage = ini.DBCodePage;
        s.DisplayMode = ini.DisplayMode;
        s.DataMode = ini.DataMode;
        s.LibraryFolder = ini.RootPath;
    };
    if (designType_ == dtClient) copy(TVelmoraIniC());
    else copy(TVelmoraIniS());
    Apply(s);
}

void TCodeConverter::CreateTranslator() {
    if (DisplayMode != cpmNone) translator_ = std::make_unique<TTranslator>(libraryFolder_);
}

std::string TCodeConverter::ConvertText(TCodePageMode mode, const std::string& text) const {
    if (mode == cpmBig5ToGB) return translator_->BIG5ToGB(text);
    if (mode == cpmGBToBig5) return translator_->GBToBIG5(text);
    return text;
}

namespace {
bool Converts(TCodePageMode mode) { return mode == cpmBig5ToGB || mode == cpmGBToBig5; }

OleVariant AsTextLike(const OleVariant& original, std::string text) {
    return original.BaseType() == varString ? OleVariant::AnsiText(std::move(text)) : OleVariant(std::move(text));
}
}  // namespace

void TCodeConverter::WalkArray(TCodePageMode mode, OleVariant& value) const {
    const int dims = value.DimCount();
    if (dims == 1) {
        for (int i = value.LowBound(1); i <= value.HighBound(1); ++i) {
            OleVariant element = value.GetElement({i});
            if (element.IsArray()) {
                WalkArray(mode, element);
            } else if (element.IsEmpty() || element.IsNull()) {
                continue;  // nothing to convert; read as text it would turn into ""
            } else {
                element = AsTextLike(element, ConvertText(mode, element.AsString()));
            }
            value.PutElement({i}, element);
        }
    } else if (dims == 2) {
        for (int i = value.LowBound(1); i <= value.HighBound(1); ++i)
            for (int j = value.LowBound(2); j <= value.HighBound(2); ++j)
                value.PutElement({i, j}, ConvertVariant(mode, value.GetElement({i, j})));
    }
    // Arrays of more dimensions stay as they are.
}

OleVariant TCodeConverter::ConvertVariant(TCodePageMode mode, const OleVariant& value) const {
    OleVariant result = value.Deref();
    if (mode == cpmNone || !translator_ || result.IsEmpty() || result.IsNull()) return result;
    if (result.IsArray()) {
        WalkArray(mode, result);
        return result;
    }
    if (!Converts(mode)) return result;
    return AsTextLike(result, ConvertText(mode, result.AsString()));
}

OleVariant TCodeConverter::Revert(TCodePageMode mode, const OleVariant& value) const {
    TCodePageMode back = mode == cpmBig5ToGB ? cpmGBToBig5 : mode == cpmGBToBig5 ? cpmBig5ToGB : cpmNone;
    if (back == cpmNone) return value;
    try {
        return ConvertVariant(back, value);
    } catch (const std::exception&) {
        return value;  // reverting is best effort: the text as the user typed it is still usable
    }
}

std::string TCodeConverter::Big5ToGB(std::string_view text) const {
    if (text.empty() || !translator_) return std::string(text);
    return translator_->BIG5ToGB(text);
}

std::string TCodeConverter::GBToBig5(std::string_view text) const {
    if (text.empty() || !translator_) return std::string(text);
    return translator_->GBToBIG5(text);
}

void TCodeConverter::SetFontCharset(int mode, TFont* font) {
    if (!font) return;
    switch (mode) {
        case 0: case 1: case 4:
            font->SetName("SimSun");
            font->SetCharset(GB2312_CHARSET);
            break;
        case 2: case 3:
            font->SetName("SimSun");
            font->SetCharset(CHINESEBIG5_CHARSET);
            break;
        default: break;
    }
}

void TCodeConverter::LoadPropertyList(const OleVariant& list) {
    propertyList_.clear();
    if (!list.IsArray() || list.DimCount() != 1) return;
    for (int i = list.LowBound(1); i <= list.HighBound(1); ++i) {
        const OleVariant& element = list.GetElement({i});
        if (element.IsArray() && element.DimCount() == 1) {
            std::string line;
            for (int j = element.LowBound(1); j <= element.HighBound(1); ++j) {
                if (j > element.LowBound(1)) line += PropertyListSeparator;
                line += element.GetElement({j}).AsString();
            }
            propertyList_.push_back(std::move(line));
        } else {
            propertyList_.push_back(element.AsString());
        }
    }
}

QW_REGISTER_CLASS(TCodeConverter, TComponent) {
    c.Property("DesignType", &TCodeConverter::DesignType, &TCodeConverter::SetDesignType);
}

// Our stand-in of the report library's spreadsheet file filter: cells written by row and column
// (from 0) as numbers or labels, collected on one page and written as an Office Open spreadsheet when
// the stream is closed. The stream's creation and closing are for descendants, as the filter has them.
#pragma once
#include <memory>
#include <string>

class TXlsxBook;
class TXlsxSheet;

class TQRXLSFilter {
public:
    TQRXLSFilter();
    virtual ~TQRXLSFilter();   // an unclosed stream writes nothing
    TQRXLSFilter(const TQRXLSFilter&) = delete;
    TQRXLSFilter& operator=(const TQRXLSFilter&) = delete;

    // Cell kinds 2 (number) and 3 (label); rows and columns from 0. Raise EOleError outside the sheet.
    void WriteNumber(int Row, int Col, double Value);
    void WriteLabel(int Row, int Col, const std::string& Text);
    // The page's cells are kept for the close.
    void StorePage() {}
    const std::string& FileName() const { return fileName_; }

protected:
    // Raises EInOutError when the file cannot be made there (missing or read-only folder, a folder
    // of that name).
    void CreateStream(const std::string& FileName);
    // Writes the file whole or not at all (EOleError); then the stream is gone.
    void CloseStream();

private:
    TXlsxSheet& Page();
    std::string fileName_;
    std::unique_ptr<TXlsxBook> book_;
};

/*
 * Collects numbers and labels in a one-sheet workbook held in memory, and writes it to disk only
 * at the close. CreateStream has to come first, because it makes the workbook that later writes
 * reach through Page.
 */
#include "platform/office/QRXLSFilter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/office/XlsxBook.h"
#include "platform/rtl/Exceptions.h"

TQRXLSFilter::TQRXLSFilter() = default;
TQRXLSFilter::~TQRXLSFilter() = default;

void TQRXLSFilter::CreateStream(const std::string& FileName) {
    const size_t slash = FileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : FileName.substr(0, slash + 1);
    struct stat st {};
    // Without a slash, slash is npos and slash + 1 wraps to 0, so the size test then matches only
    // an empty name.
    if (FileName.empty() || slash + 1 == FileName.size()) throw EInOutError("No file name: " + FileName);
    if (stat(FileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw EInOutError(FileName + " is a folder");
    if (access(folder.c_str(), W_OK | X_OK) != 0) throw EInOutError(FileName + ": " + std::strerror(errno));
    fileName_ = FileName;
    book_ = std::make_unique<TXlsxBook>();
    book_->AddSheet();
}

TXlsxSheet& TQRXLSFilter::Page() {
    if (!book_) throw EOleError("The file filter has no stream");
    return book_->Sheet(1);
}

void TQRXLSFilter::WriteNumber(int Row, int Col, double Value) { Page().SetNumber(Row + 1, Col + 1, Value); }

void TQRXLSFilter::WriteLabel(int Row, int Col, const std::string& Text) { Page().SetText(Row + 1, Col + 1, Text); }

void TQRXLSFilter::CloseStream() {
    if (!book_) return;
    // The book leaves the member before the save, so even a failed save ends the stream.
    std::unique_ptr<TXlsxBook> book = std::move(book_);
    book->SaveAs(fileName_);
}

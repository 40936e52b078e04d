// A message is a C string as the sender's copy record carries it: the text and its terminating zero.
#include "host/MessageCentre.h"

TMessageCentre::TMessageCentre(TOnMessage OnMessage)
    : onMessage_(std::move(OnMessage)), listener_(ClassName, [this](const std::string& Data) { return Receive(Data); }) {}

std::vector<std::string> TMessageCentre::Messages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return {messages_.begin(), messages_.end()};
}

bool TMessageCentre::Receive(const std::string& Data) {
    // Without its zero, or with one inside, the block is not the text the sender meant.
    if (Data.empty() || Data.find('\0') != Data.size() - 1) return false;
    std::string text = Data.substr(0, Data.size() - 1);
    {
        std::lock_guard<std::mutex> guard(lock_);
        messages_.push_back(text);
        keptBytes_ += text.size();
        while (messages_.size() > MaxKept || (keptBytes_ > MaxKeptBytes && messages_.size() > 1)) {
            keptBytes_ -= messages_.front().size();
            messages_.pop_front();
        }
    }
    if (onMessage_) {
        try {
            onMessage_(text);
        } catch (...) {
            // The message is kept; a failing observer does not make the sender think it was refused.
        }
    }
    return true;
}

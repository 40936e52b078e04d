// Test support for the translation units: a temporary installation root holding a copy of the built
// conversion library (and, on request, a "Language" table written by the table tool), named by the
// registry stand-in's ClientPath for as long as the object lives.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/classes/Registry.h"

class TTranslationTestRoot {
public:
    explicit TTranslationTestRoot(bool withLibrary = true, const std::string& iniText = "") {
        char pattern[] = "/tmp/qw_translation_XXXXXX";
        root_ = mkdtemp(pattern);
        if (withLibrary)
            std::filesystem::copy_file(std::string(QW_DEVIRIREDU_DIR) + "/Deviriredu.so", root_ + "/Deviriredu.so");
        if (!iniText.empty()) std::ofstream(root_ + "/VelmoraC.ini") << iniText;
        hive_ = TRegistryHive::FromText("[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" + root_ + "\n");
        guard_ = std::make_unique<TRegistryOverride>(hive_);
    }
    ~TTranslationTestRoot() {
        guard_.reset();
        std::filesystem::remove_all(root_);
    }
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    // The complete table, written by the tool from the library in this root.
    void GenerateLanguageTable() const {
        std::string command = std::string(QW_MAKE_LANGUAGE_TABLE) + " " + root_ + " " + Path("Language");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void WriteLanguageTable(const std::string& text) const { std::ofstream(Path("Language"), std::ios::binary) << text; }

private:
    std::string root_;
    std::shared_ptr<TRegistryHive> hive_;
    std::unique_ptr<TRegistryOverride> guard_;
};

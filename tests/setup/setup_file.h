// The setup description file as the loader finds it: SetupInfo.xml next to the test
// executable. Each test writes its own and the fixture removes it afterwards.
#pragma once

#include "setup/setup_description.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

std::wstring SetupFilePath();
bool WriteSetupFile(const std::string& bytes);
void RemoveSetupFile();

// Writes the bytes and loads them; fails when either step fails.
::testing::AssertionResult LoadSetupText(const std::string& bytes);

class SetupFileTest : public ::testing::Test {
protected:
    void TearDown() override { RemoveSetupFile(); }
};

// {attribute, text} of every record, for comparing whole lists.
using Record = std::pair<std::wstring, std::wstring>;
std::vector<Record> Records(const SetupItemList& list);

// A record that no query produces: a list query must clear it away.
SetupItem StaleItem();

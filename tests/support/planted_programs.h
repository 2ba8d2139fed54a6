// Programs an ordinary user plants under the names of the commands that the uninstall and its
// exit script start, in folders such a user may write to (the Windows temporary folder, the
// user's temporary folder, Public, ProgramData), with the user's temporary folder put first on
// PATH (a user's own PATH entries reach even an elevated program). Each is a copy of
// planted_program.exe, which leaves a mark beside itself when run. Removed again, PATH
// restored, by the destructor.
#pragma once

#include <string>
#include <vector>

class PlantedPrograms {
public:
    PlantedPrograms();
    ~PlantedPrograms();
    PlantedPrograms(const PlantedPrograms&) = delete;
    PlantedPrograms& operator=(const PlantedPrograms&) = delete;

    // Every program was planted (false: what could not be, in Problems()).
    bool Ready() const { return problems_.empty(); }
    const std::string& Problems() const { return problems_; }
    // The planted programs that ran, each with the command line it was given; empty when none.
    std::string Ran() const;

    static const std::vector<std::wstring>& CommandNames();
    static std::vector<std::wstring> UserWritableFolders();

private:
    std::vector<std::wstring> planted_;
    std::vector<std::wstring> madeFolders_;
    std::wstring savedPath_;
    bool pathChanged_ = false;
    std::string problems_;
};

// Writes a sample settings/project file with IniFile, or prints what IniFile reads from a file, so
// that ini_read_back.py can compare IniFile with Python's configparser.
//   common_ini_sample write <path>
//   common_ini_sample dump <path> <section>...   prints "section|key|value" lines, keys in file order
#include "common/ini_file.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0) {
        common::IniFile ini;
        // A file as another program left it: a section we do not know and stale keys.
        ini.parse("[Foreign]\r\nKeep Me=as it was\r\n[Main]\r\nStale=1\r\n");
        ini.eraseSection("Main");
        ini.writeBool("Main", "Save", true);
        ini.writeInt("Main", "Left", -200);
        ini.writeBool("Main", "Load", false);
        ini.writeString("Main", "Project", "/home/\xCE\xEF\xE5\xF0\xE0\xF2\xEE\xF0/noname.prj"); // Оператор
        ini.writeString("DataBase", "Password", "p=a;ss#word");
        ini.writeInt("DataBase", "Port", 3306);
        for (int n = 0; n < 4; ++n) {
            const std::string key = std::to_string(n) + "Item" + std::to_string(n);
            ini.writeString("Net Configuration", key,
                            "|\xCF\xF0\xE8\xE1\xEE\xF0|" + std::to_string(n) + "|"); // Прибор
            ini.writeBool("Net Configuration", key + "Expanded", n % 2 == 0);
        }
        std::string error;
        if (!ini.save(argv[2], 0600, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) {
        common::IniFile ini;
        std::string error;
        if (!ini.load(argv[2], error)) {
            std::fprintf(stderr, "cannot load %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        for (int i = 3; i < argc; ++i) {
            for (const std::string& key : ini.keys(argv[i]))
                std::printf("%s|%s|%s\n", argv[i], key.c_str(), ini.value(argv[i], key)->c_str());
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s write <path> | dump <path> <section>...\n", argv[0]);
    return 2;
}

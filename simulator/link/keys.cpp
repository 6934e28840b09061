#include "keys.h"

namespace k418link {

bool ReadKeyFile(const std::string &path, LinkKey &key, std::string &why)
{
    key.secret.clear();
    why = path + ": Schlüsseldateien werden noch nicht gelesen";
    return false;
}

}  // namespace k418link

// A directory's listing owned by one object: closed when the object goes, never copied.
#pragma once

#include <dirent.h>

namespace linux_platform {

class DirectoryListing {
  public:
    explicit DirectoryListing(const char* path) : listing(::opendir(path)) {}
    ~DirectoryListing() {
        if (listing != nullptr) ::closedir(listing);
    }
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // False when the directory could not be opened (errno says why).
    [[nodiscard]] bool is_open() const { return listing != nullptr; }
    // The next entry; nullptr at the end of the listing or when it is not open.
    const dirent* next() { return listing != nullptr ? ::readdir(listing) : nullptr; }

  private:
    DIR* listing;
};

}  // namespace linux_platform

/*
 * Sorts libzip's error codes into password, method, unsupported-feature, i/o and invalid-archive
 * texts, with unlisted codes counted as an invalid archive; a bare code is wrapped in a temporary
 * zip_error_t and takes the same path.
 */
#include "commands/zip_error_text.h"


namespace helper::commands {

std::string describe_zip_error(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
      return kPasswordRequired;
    case ZIP_ER_COMPNOTSUPP:
      return kMethodNotSupported;
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_OPNOTSUPP:
      return std::string("unsupported Zip archive: ") + zip_error_strerror(error);
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_MEMORY:
    case ZIP_ER_TMPOPEN:
      return std::string("i/o error: ") + zip_error_strerror(error);
    default:
      return std::string("invalid Zip archive: ") + zip_error_strerror(error);
  }
}

std::string describe_zip_error(int libzip_code) {
  zip_error_t error;
  zip_error_init_with_code(&error, libzip_code);
  std::string text = describe_zip_error(&error);
  // Comes after the text is built, since zip_error_strerror keeps its string inside the error and
  // this frees it.
  zip_error_fini(&error);
  return text;
}

}  // namespace helper::commands

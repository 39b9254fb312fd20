/*
 * Builds the folder address with ContentFolderUrl and lets web::Validate judge it, turning the
 * std::invalid_argument it throws into text; a missing or empty base is answered first, before any
 * address is built.
 */
#include "shell/patch/ContentAddress.h"

#include <stdexcept>

#include "platform/web/Request.h"

std::optional<std::string> ContentFolderProblem(const std::optional<std::string>& base, std::string_view version) {
  if (!base || base->empty())
    return "its content entry (version " + std::string(version) + ") names no customRemoteUrl";
  web::Request request;
  request.url = ContentFolderUrl(*base, version);
  try {
    web::Validate(request);
  } catch (const std::invalid_argument& error) {
    return "its content entry's customRemoteUrl \"" + *base + "\" is not an address that can be requested (" +
           error.what() + ")";
  }
  return std::nullopt;
}

// Turns a folder of built page files into a C++ source holding them as brotli streams, with the
// content-security-policy hashes of their inline scripts and styles computed from the exact bytes.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_if_changed(const fs::path& path, const std::string& content) {
  if (fs::exists(path) && read_file(path) == content) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string brotli(const std::string& input) {
  std::string output(BrotliEncoderMaxCompressedSize(input.size()), '\0');
  size_t size = output.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(output.data())))
    throw std::runtime_error("brotli compression failed");
  output.resize(size);
  return output;
}

std::string csp_hash(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

struct Hash {
  const char* kind;
  std::string value;
};

// Inline <script> (without src) and <style> bodies of an HTML page, hashed as the browser sees them.
std::vector<Hash> inline_hashes(const std::string& html) {
  std::vector<Hash> hashes;
  static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script>)", std::regex::icase);
  static const std::regex style(R"(<style\b[^>]*>([\s\S]*?)</style>)", std::regex::icase);
  static const std::regex src(R"(\bsrc\s*=)", std::regex::icase);
  for (std::sregex_iterator it(html.begin(), html.end(), script), end; it != end; ++it)
    if (!std::regex_search((*it)[1].str(), src)) hashes.push_back({"Script", csp_hash((*it)[2].str())});
  for (std::sregex_iterator it(html.begin(), html.end(), style), end; it != end; ++it)
    hashes.push_back({"Style", csp_hash((*it)[1].str())});
  return hashes;
}

std::string identifier_for(const std::string& key) {
  std::string id;
  for (char c : key) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return id;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string hash_list(const std::vector<Hash>& hashes) {
  std::string out;
  for (const auto& hash : hashes)
    out += "  {framework::CspHashKind::" + std::string(hash.kind) + ", " + cpp_string(hash.value) + "},\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  fs::path dir, out_dir;
  std::vector<Hash> global;
  try {
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string flag = argv[i];
      const std::string value = argv[i + 1];
      if (flag == "--name") name = value;
      else if (flag == "--dir") dir = value;
      else if (flag == "--out-dir") out_dir = value;
      else if (flag == "--global-script") global.push_back({"Script", csp_hash(read_file(value))});
      else if (flag == "--global-style") global.push_back({"Style", csp_hash(read_file(value))});
      else throw std::runtime_error("unknown flag " + flag);
    }
    if (name.empty() || dir.empty() || out_dir.empty()) throw std::runtime_error("--name, --dir and --out-dir are required");
    fs::create_directories(out_dir);

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) throw std::runtime_error("no files in " + dir.string());

    std::string blob;
    std::ostringstream entries, pages, page_lists;
    for (const auto& file : files) {
      const std::string key = "/" + fs::relative(file, dir).generic_string();
      const std::string content = read_file(file);
      const std::string compressed = brotli(content);
      entries << "  {" << cpp_string(key) << ", {kBlob + " << blob.size() << ", " << compressed.size() << "}},\n";
      blob += compressed;
      if (file.extension() == ".html") {
        const std::string list = "kPage_" + identifier_for(key);
        const auto hashes = inline_hashes(content);
        page_lists << "constexpr framework::CspHash " << list << "[] = {\n"
                   << (hashes.empty() ? std::string("  {framework::CspHashKind::Script, \"\"},\n") : hash_list(hashes))
                   << "};\n";
        pages << "  {" << cpp_string(key) << ", {" << list << ", " << hashes.size() << "}},\n";
      }
    }

    const fs::path blob_path = fs::absolute(out_dir / (name + ".bin"));
    write_if_changed(blob_path, blob);
    const std::string symbol = "embedded_blob_" + name;
    std::ostringstream cpp;
    cpp << "// Generated by embed_assets from " << dir.generic_string() << "; do not edit.\n"
        << "#include \"webview_framework/asset_table.h\"\n\n"
        << "asm(\".section .rodata\\n.balign 16\\n.global " << symbol << "\\n" << symbol << ":\\n.incbin \\\""
        << blob_path.string() << "\\\"\\n.previous\");\n"
        << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
        << "namespace {\nconst unsigned char* const kBlob = " << symbol << ";\n"
        << "constexpr framework::CspHash kGlobal[] = {\n"
        << (global.empty() ? std::string("  {framework::CspHashKind::Script, \"\"},\n") : hash_list(global)) << "};\n"
        << page_lists.str() << "}  // namespace\n\n"
        << "namespace embedded_assets {\nconst framework::AssetTable& " << name << "() {\n"
        << "  static const framework::EmbeddedAsset entries[] = {\n" << entries.str() << "  };\n"
        << "  static const framework::PageHashes pages[] = {\n" << pages.str() << "  };\n"
        << "  static const framework::AssetTable table(entries, {kGlobal, " << global.size() << "}, pages);\n"
        << "  return table;\n}\n}  // namespace embedded_assets\n";
    // Always rewritten: the object must be rebuilt when the blob changes even though this text may not.
    std::ofstream(out_dir / (name + ".cpp"), std::ios::binary | std::ios::trunc) << cpp.str();
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

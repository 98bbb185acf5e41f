// The OpenGL backend's HLSL -> GLSL translation (render/glsl_translate.h); also built into render/glslgen, which
// runs it at build time.
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <cstring>

#include "render/glsl_translate.h"

namespace gpu {

// Turns one HLSL entry point into GLSL 450 in three stages: glslang parses and links it to SPIR-V,
// SPIRV-Cross joins textures with samplers and prints GLSL, and text edits then adjust the result.
// Along the way it records which texture unit each pair got and which buffer bindings the stage
// declares. Each failing stage leaves glsl empty and puts the library's reason in message. All
// state is local to the call.
GlTranslation translateToGlsl(const char* program, size_t size, Program p) {
  GlTranslation out;
  std::string& message = out.message;
  const bool vertex = isVertexProgram(p);
  const EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
  const char* entry = programName(p);
  glslang::TShader shader(stage);
  const char* texts[] = {program};
  // The explicit length means the text needs no terminating zero.
  const int lengths[] = {int(size)};
  const char* names[] = {"shaders.hlsl"};
  shader.setStringsWithLengthsAndNames(texts, lengths, names, 1);
  shader.setEntryPoint(entry);
  shader.setSourceEntryPoint(entry);
  // The program may pick forms that suit this backend (where the software rasteriser runs both sides of every
  // branch per group of pixels, a loop only as long as its longest pixel) by this name; Direct3D never sees it.
  shader.setPreamble("#define TARGET_GL 1\n");
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  const EShMessages msgs = EShMessages(EShMsgDefault | EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules);
  if (!shader.parse(GetDefaultResources(), 100, false, msgs)) {
    message = shader.getInfoLog();
    return out;
  }
  // Declared after shader, so it is destroyed first; the program keeps a pointer to the shader it
  // was given.
  glslang::TProgram linked;
  linked.addShader(&shader);
  if (!linked.link(msgs)) {
    message = linked.getInfoLog();
    return out;
  }
  std::vector<unsigned> spirv;
  glslang::GlslangToSpv(*linked.getIntermediate(stage), spirv);

  spvc_context ctx = nullptr;
  if (spvc_context_create(&ctx) != SPVC_SUCCESS) {
    message = "SPIRV-Cross context failed";
    return out;
  }
  std::string glsl;
  spvc_parsed_ir ir = nullptr;
  spvc_compiler comp = nullptr;
  spvc_compiler_options opts = nullptr;
  // The && chain stops at the first failing step and leaves glsl empty, which is the one failure
  // test further down. The compiler takes over the parsed IR.
  if (spvc_context_parse_spirv(ctx, spirv.data(), spirv.size(), &ir) == SPVC_SUCCESS &&
      spvc_context_create_compiler(ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) ==
          SPVC_SUCCESS &&
      spvc_compiler_create_compiler_options(comp, &opts) == SPVC_SUCCESS) {
    spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
    // With this off, the instance index becomes plain gl_InstanceID, with no base instance added.
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_SUPPORT_NONZERO_BASE_INSTANCE, SPVC_FALSE);
    spvc_compiler_install_compiler_options(comp, opts);

    spvc_variable_id dummy = 0;
    // A texelFetch has no sampler, yet GL needs a combined one, so a dummy must exist before the
    // pairs are built. If none is needed, dummy stays 0, which is no valid id.
    spvc_compiler_build_dummy_sampler_for_combined_images(comp, &dummy);
    spvc_compiler_build_combined_image_samplers(comp);
    const spvc_combined_image_sampler* combined = nullptr;
    size_t count = 0;
    spvc_compiler_get_combined_image_samplers(comp, &combined, &count);

    spvc_resources res = nullptr;
    // Reflection has to follow the combining step, or the sampled-image list would lack the new
    // combined variables.
    spvc_compiler_create_shader_resources(comp, &res);
    const spvc_reflected_resource* list = nullptr;
    size_t n = 0;
    const int unitBase = vertex ? kGlVertexUnitBase : kGlPixelUnitBase;
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &n);
    for (size_t i = 0; i < count; ++i) {
      GlSamplerPair sp;
      // Units follow the order of the pairs: the third pair (i = 2) gets unit 2 in a pixel program
      // and 24 + 2 = 26 in a vertex program, so the two stages' ranges start apart.
      sp.unit = unitBase + int(i);
      sp.t = int(spvc_compiler_get_decoration(comp, combined[i].image_id, SpvDecorationBinding));
      sp.s = combined[i].sampler_id == dummy
                 ? -1
                 : int(spvc_compiler_get_decoration(comp, combined[i].sampler_id, SpvDecorationBinding));
      for (size_t k = 0; k < n; ++k) {
        // Dimension and shadow flag come from the reflected entry with the same id; without a
        // match the Tex2D, non-shadow defaults stay.
        if (list[k].id != combined[i].combined_id) continue;
        spvc_type type = spvc_compiler_get_type_handle(comp, list[k].base_type_id);
        SpvDim dim = spvc_type_get_image_dimension(type);
        sp.dim = dim == SpvDim3D ? GlDim::Tex3D : spvc_type_get_image_arrayed(type) ? GlDim::Tex2DArray : GlDim::Tex2D;
        sp.shadow = spvc_type_get_image_is_depth(type);
      }
      // Must happen before the compile below, which prints this binding into the GLSL.
      spvc_compiler_set_decoration(comp, combined[i].combined_id, SpvDecorationBinding, unsigned(sp.unit));
      out.pairs.push_back(sp);
    }
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STORAGE_BUFFER, &list, &n);
    for (size_t k = 0; k < n; ++k)
      out.storage.push_back(int(spvc_compiler_get_decoration(comp, list[k].id, SpvDecorationBinding)));
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &n);
    for (size_t k = 0; k < n; ++k)
      out.uniforms.push_back(int(spvc_compiler_get_decoration(comp, list[k].id, SpvDecorationBinding)));

    const char* source = nullptr;
    // The context owns source, so the text is copied before the context is destroyed; the error
    // string below is copied early for the same reason.
    if (spvc_compiler_compile(comp, &source) == SPVC_SUCCESS && source) glsl = source;
  }
  if (glsl.empty()) message = spvc_context_get_last_error_string(ctx);
  spvc_context_destroy(ctx);
  if (glsl.empty()) return out;

  // gl_FragCoord keeps GL's lower-left convention: with the upper-left clip origin that already counts rows
  // from the top of the image, exactly like SV_Position.
  for (const char* q : {"layout(origin_upper_left) in vec4 gl_FragCoord;\n", "layout(origin_upper_left) "}) {
    // The longer pattern runs first and removes the whole redeclaration; the shorter one then
    // strips the qualifier wherever it is left.
    size_t at;
    while ((at = glsl.find(q)) != std::string::npos) glsl.erase(at, std::strlen(q));
  }
  // The depth pre-pass and the equal-depth shading pass must produce bit-identical positions.
  if (vertex) {
    size_t at = glsl.find("    vec4 gl_Position;");
    // Offset 4 skips the indentation, giving "    invariant vec4 gl_Position;".
    if (at != std::string::npos) glsl.insert(at + 4, "invariant ");
  }
  out.glsl = std::move(glsl);
  return out;
}

}  // namespace gpu

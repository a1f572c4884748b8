// The sky: the sun direction, the palette that "sky.nut" gives for the sun's
// elevation (interpolated between world steps), the fog colours, the clamped light
// direction and the screen-filling sky quad. Owns the sky script VM.
#pragma once
#include "core/vecmath.h"
#include "squirrel/sqFunc.h"
#include "squirrel/sqVMReload.h"

struct Texture;
struct Shader;
struct VertexBuffer;
struct IndexBuffer;
struct IDirect3DVertexDeclaration9;

#define SKY_COLORS 10       // colours the script gives
#define SKY_ALL_COLORS 12   // those plus the two fog colours
#define SKY_NAME_MAX 255

extern char sky_name[SKY_NAME_MAX + 1];
extern vec4f sun_dir;             // sun direction of the current step
extern vec4f sky_prev_sun_dir;    // and of the previous step
extern vec4f light_dir;           // the frame's interpolated sun direction
extern vec4f clamped_light_dir;   // light_dir raised toward the lowest light elevation
// cos 20 deg, tan and sine of the lowest light elevation.
extern float sun_params[3];
// The first sun parameter limited to [0, 1] (NaN: cos 20 deg): what acos may take.
// World files bring their own value; set_sun_direction stores it limited.
float sun_band_cos();
extern bool sky_error_shown;  // a failed evaluation was shown since the script last ran
extern vec4f sky_cur_colors[SKY_COLORS];
extern vec4f sky_prev_colors[SKY_COLORS];
extern vec4f sky_colors[SKY_ALL_COLORS];  // the frame's colours, then the fog colours
extern const float sky_builtin_palette[SKY_COLORS][3];

extern SqReloadableVM sky_script_vm;
extern sqbind::SqFunc<sqbind::SqObject> sky_colors_func;  // get_sky_colors; null when missing
extern Texture* sky_noise_tex;
extern Shader* sky_shader;
extern VertexBuffer* sky_vb;
extern IndexBuffer* sky_ib;
extern IDirect3DVertexDeclaration9* sky_decl;

void init_sky();
void close_sky();
// dir is normalised (x, y, z); without interpolate the colours and light snap to it.
void set_sun_direction(vec4f dir, bool interpolate);
void set_sky_name(const char* text);  // null: the empty name; cut at 255 characters
const char* get_sky_name();
// At every world step, before the step's changes (dt is not used).
void snapshot_sky(float dt = 0.0f);
void update_sky(float f);  // f: fraction of a world step since the last one
void draw_sky();
void reload_sky_script_if_changed();
void eval_sky_colors(vec4f* out, vec4f dir);
void calc_sky_fog_colors();
// The light direction with its elevation raised when it is near or below the horizon.
vec4f calc_clamped_light_dir(vec4f dir);

import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import router from './router'
import vuetify from './plugins/vuetify'
import { installErrorHooks, runStartupSequence } from './startup'
import { exposeToAutomation } from './automation'

const app = createApp(App).use(createPinia()).use(router).use(vuetify)
installErrorHooks(app)
// Not awaited: the layout shows at once while the stores load.
void runStartupSequence()
app.mount('#app')
exposeToAutomation()
